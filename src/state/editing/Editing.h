#pragma once

#include "state/editing/EditFolder.h"
#include "state/editing/EditWatch.h"
#include "state/editing/EditedFile.h"

#include <QHash>
#include <QString>

// What Store keeps of the files opened for editing in one session (see
// StoreEditing.cpp): dropped, with the local copies, when the session ends.
struct Editing {
    EditFolder folder;
    EditWatch watch;
    QHash<QString, EditedFile> files; // by local path
};
