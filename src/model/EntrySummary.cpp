/*
 * Builds the text under a pane from two summaries: a selection that is not empty replaces the
 * listing's totals.
 */
#include "model/EntrySummary.h"

#include "model/RemoteItem.h"

namespace {

// "3 个文件", "1 个目录" or "3 个文件和 1 个目录" (a space between a digit and the words).
QString countText(const EntrySummary& summary)
{
    QString files = QStringLiteral("%1 个文件").arg(summary.files);
    QString folders = QStringLiteral("%1 个目录").arg(summary.folders);
    // Tested first, so a summary of nothing would read as 0 files; text() keeps that from showing,
    // as it handles empty summaries before calling this.
    if (summary.folders == 0)
        return files;
    if (summary.files == 0)
        return folders;
    return files + QStringLiteral("和 ") + folders;
}

} // namespace

QString EntrySummary::text(const EntrySummary& listed, const EntrySummary& selected)
{
    if (!selected.isEmpty())
        return QStringLiteral("已选 %1，共 %2")
            .arg(countText(selected), RemoteItem::sizeString(selected.bytes));
    if (listed.isEmpty())
        return QStringLiteral("空目录");
    return QStringLiteral("%1。大小总共 %2").arg(countText(listed), RemoteItem::sizeString(listed.bytes));
}
