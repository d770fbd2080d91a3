#pragma once

#include "remote/TreeListing.h"

#include <QStringList>

// Walks local files and folders, each with everything below it, relative to
// its parent folder. A link among paths is followed (a link to a folder is
// walked as that folder); links below them are skipped, never followed, so
// the walk stays inside the trees named. Reads the disk: run it off the main thread.
TreeListing walkLocalTree(const QStringList& paths);

// Makes each folder (relative to root) with every missing parent, and tells
// which of files' relative paths already name an entry below root (links
// included). Reads and writes the disk: run it off the main thread.
QStringList prepareLocalTree(const QString& root, const QStringList& folders, const QStringList& files);
