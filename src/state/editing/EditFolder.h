#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

// The private folder that files opened for editing are downloaded to, in the
// user's runtime folder. Only the user may enter it (0700); each file gets a
// folder of its own (0700) and exists, empty and 0600, before any byte of it
// arrives. Everything in it is removed with it. While it exists this process
// holds a lock on a file in it, so that a later start can tell a folder whose
// Pelinor ended without removing it (a crash) and remove that one
// (removeLeftovers). Main thread only.
class EditFolder final {
public:
    // base: the folder to make it in; the runtime folder by default.
    explicit EditFolder(QString base = defaultBase());
    ~EditFolder();
    Q_DISABLE_COPY_MOVE(EditFolder)

    // A new empty file named name in a new folder of its own; the folder
    // itself is made by the first call. Throws LocalFileError.
    QString place(const QString& name);
    // The folder, or empty until the first place().
    QString path() const;

    // The runtime folder, which is the user's own and in memory; where there
    // is none, the system's temporary folder.
    static QString defaultBase();
    // Removes the folders in base that a Pelinor no longer running left
    // behind, with the copies in them; others' stay. Touches the disk: call
    // it off the main thread.
    static void removeLeftovers(const QString& base = defaultBase());

private:
    QString m_base;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lock = -1; // declared after m_dir: closed before the folder is removed
    int m_placed = 0;
};
