/*
 * Settles which files of a copy go where before it starts, and builds the names for files kept
 * beside others. Both freeName and copyName put their label in front of the extension through one
 * helper.
 */
#include "state/folders/ConflictPlan.h"

#include "state/Dialogs.h"

#include <QSet>

namespace {

// "folder/name (label).ext" for "folder/name.ext".
QString labelled(const QString& relative, const QString& label)
{
    // Without a slash this is -1, so the name starts at 0 and the folder part is empty.
    // "a/b.tar.gz" with label 1 gives "a/b.tar (1).gz"; ".profile" has its dot at 0 and gives
    // ".profile (1)".
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString name = relative.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return relative.left(slash + 1) + stem + QStringLiteral(" (") + label + QLatin1Char(')') + extension;
}

} // namespace

QString freeName(const QString& relative, const std::function<bool(const QString&)>& taken)
{
    // There is no upper bound: taken has to return false for some number.
    for (int n = 1;; ++n) {
        QString candidate = labelled(relative, QString::number(n));
        if (!taken(candidate))
            return candidate;
    }
}

QString copyName(const QString& path, int n)
{
    return labelled(path, n == 1 ? QStringLiteral("副本") : QStringLiteral("副本 %1").arg(n));
}

QList<PlannedCopy> resolveConflicts(const QList<TreeFile>& files,
                                    const std::function<bool(const QString&)>& exists,
                                    const std::function<bool(const QString&)>& taken, Dialogs& dialogs)
{
    QList<PlannedCopy> copies;
    copies.reserve(files.size());
    // A new name avoids the names this move copies to as well.
    QSet<QString> chosen;
    // With "a.txt" and "a (1).txt" both being copied, keeping both for "a.txt" gives "a (2).txt"
    // at the earliest.
    for (const TreeFile& file : files)
        chosen.insert(file.relative);
    const auto inUse = [&](const QString& relative) { return chosen.contains(relative) || taken(relative); };
    std::optional<ConflictAction> forRest;
    for (const TreeFile& file : files) {
        PlannedCopy copy{file.path, file.relative, file.size};
        if (exists(file.relative)) {
            ConflictAction action;
            if (forRest) {
                action = *forRest;
            } else {
                const ConflictAnswer answer = dialogs.resolveConflict(file.relative);
                action = answer.action;
                if (answer.applyToRest)
                    forRest = action;
            }
            if (action == ConflictAction::skip)
                continue;
            if (action == ConflictAction::keepBoth) {
                copy.relative = freeName(file.relative, inUse);
                // Claimed at once, so that a later file in the list cannot be given the same name.
                chosen.insert(copy.relative);
            }
        }
        copies.append(copy);
    }
    return copies;
}
