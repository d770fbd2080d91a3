/*
 * Lays out a permission change as ordered steps: files, then inner folders from the deepest up,
 * then the path itself, so a mode that closes a folder comes after the steps inside it. Refusals
 * are counted as they are reported, and finish turns them into one exception.
 */
#include "remote/PermissionPlan.h"

#include "model/APIFailure.h"

PermissionPlan::PermissionPlan(const QString& path, const PermissionChange& change, const TreeListing& inside)
{
    if (change.filesMode) {
        for (const TreeFile& file : inside.files)
            m_steps.push_back({file.path, *change.filesMode});
    }
    if (change.foldersMode) {
        // A walk lists each folder after its parent: backwards, children come first.
        for (auto folder = inside.folderPaths.crbegin(); folder != inside.folderPaths.crend(); ++folder) {
            if (*folder != path)
                m_steps.push_back({*folder, *change.foldersMode});
        }
    }
    if (change.mode)
        m_steps.push_back({path, *change.mode});
}

void PermissionPlan::refused(const QString& message)
{
    if (m_refusals++ == 0)
        m_firstRefusal = message;
}

int PermissionPlan::finish() const
{
    if (m_refusals == 1)
        throw APIFailure(m_firstRefusal);
    // Three refusals give the first one's message and a count of 2.
    if (m_refusals > 1)
        throw APIFailure(m_firstRefusal + QStringLiteral("；另有 %1 项也未能修改").arg(m_refusals - 1));
    return int(m_steps.size());
}
