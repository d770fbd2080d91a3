#pragma once

#include "model/PermissionChange.h"
#include "state/EntryProperties.h"

#include <QString>

// Properties and permissions of local files. Both read or write the disk
// (and the user database): run them off the main thread.

// The entry at path as its properties show it; a link as what it points to.
EntryProperties localProperties(const QString& path);

// Sets change on path and, for a folder, on what is inside it (links
// skipped), in PermissionPlan's order. Yields how many entries changed, or
// throws as PermissionPlan::finish does.
int changeLocalPermissions(const QString& path, const PermissionChange& change);
