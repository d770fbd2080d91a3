#pragma once

#include "model/LocalItem.h"

#include <QList>

// The entries of a local folder, unsorted, hidden ones included: a symbolic
// link as what it points to, marked with its target; an entry whose
// properties cannot be read is a file of size 0 with no date; a folder that
// cannot be read gives no entries.
QList<LocalItem> listLocalFolder(const QString& folder);
