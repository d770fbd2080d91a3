#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

// The private folder that files opened for editing are downloaded to, in the
// user's runtime folder. Only the user may enter it (0700); each file gets a
// folder of its own (0700) and exists, empty and 0600, before any byte of it
// arrives. Everything in it is removed with it. Main thread only.
class EditFolder final {
public:
    EditFolder();
    ~EditFolder();
    Q_DISABLE_COPY_MOVE(EditFolder)

    // A new empty file named name in a new folder of its own; the folder
    // itself is made by the first call. Throws LocalFileError.
    QString place(const QString& name);
    // The folder, or empty until the first place().
    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_placed = 0;
};
