#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One file met while walking a folder tree.
struct TreeFile {
    QString path; // where it is: absolute local path or remote path
    // Its place below the walk's parent folder, "/" between names; remote
    // names as shown (the name of its local copy).
    QString relative;
    qint64 size = 0;
};

// What walking the entries of one folder found, each entry with everything
// below it. Symbolic links below the walked entries and entries that are
// neither file nor folder are skipped, never followed; a walked entry that
// is a link is followed.
struct TreeListing {
    QStringList folders;     // relative paths, each after the folder holding it
    QStringList folderPaths; // where each of folders is, as TreeFile::path
    QList<TreeFile> files;
    int skipped = 0;
    // Relative paths of the other entries met: the skipped ones and the
    // rest of the walked paths' parent folders (what a new name must avoid).
    QStringList taken;
};
