#pragma once

#include "remote/TreeListing.h"

#include <QList>
#include <functional>

class Dialogs;

// One file to copy: from source to relative (below the destination folder).
struct PlannedCopy {
    QString source;
    QString relative;
    qint64 size = 0;
};

// The copies of files, with each file whose destination exists settled by
// asking dialogs: overwritten, skipped, or copied under a free name. Once
// an answer applies to the rest, nothing more is asked.
// exists(relative): whether a destination is there before the copy;
// taken(relative): whether a name is in use (exists, or anything else).
QList<PlannedCopy> resolveConflicts(const QList<TreeFile>& files,
                                    const std::function<bool(const QString&)>& exists,
                                    const std::function<bool(const QString&)>& taken, Dialogs& dialogs);

// The first of "name (1).ext", "name (2).ext", … in the same folder that
// taken does not refuse. The extension is what follows the last dot of the
// name, unless the name starts with it.
QString freeName(const QString& relative, const std::function<bool(const QString&)>& taken);
// The n-th name (from 1) for a copy saved beside path: "name (副本).ext",
// "name (副本 2).ext", …, with the extension as freeName has it.
QString copyName(const QString& path, int n);
