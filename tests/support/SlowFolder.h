#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A folder of real files seen through a FUSE mount whose reads are now and
// then slow (tests/servers/slow_folder.py): a reader that hands slow reads
// to other threads sees them finish out of order. Needs root, /dev/fuse and
// Python's fusepy; unmounted by the destructor.
class SlowFolder final {
public:
    SlowFolder();
    ~SlowFolder();
    SlowFolder(const SlowFolder&) = delete;
    SlowFolder& operator=(const SlowFolder&) = delete;

    // False when it cannot run here; skipReason() says why.
    bool start();
    const QString& skipReason() const { return m_skipReason; }
    // Where to put files, and where to read them slowly.
    QString sourcePath(const QString& name) const { return m_source.filePath(name); }
    QString slowPath(const QString& name) const { return m_mount.filePath(name); }

private:
    bool isMounted() const;

    QTemporaryDir m_source;
    QTemporaryDir m_mount;
    QProcess m_process;
    QString m_skipReason;
};
