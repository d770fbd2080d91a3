#pragma once

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <functional>

// The file the unfinished copies are written to, beside the settings. Each
// write replaces it whole (never a half-written file) and is readable by
// this user only; writes run off the main thread, one at a time, in the
// order asked.
class QueueFile final {
public:
    explicit QueueFile(QString path);
    // Waits for the last write.
    ~QueueFile();
    QueueFile(const QueueFile&) = delete;
    QueueFile& operator=(const QueueFile&) = delete;

    // How large it is now; 0 when there is none.
    qint64 size() const;
    // What it holds now; empty when there is none. Read once at start.
    QByteArray read() const;
    // Renames it to a name of its own beside it, never over another file,
    // so that the next write starts a new one and it stays as it was: the
    // new path, or empty where it could not be renamed. Before any write.
    QString keepAside() const;
    // Writes bytes unless they are what the last write held; then written,
    // if given, runs on the writer's thread, once bytes are in the file (or
    // the write has failed).
    void write(const QByteArray& bytes, std::function<void()> written = {});
    // Waits for every write asked for so far.
    void waitForWrites();

private:
    QString m_path;
    QByteArray m_written;
    QThreadPool m_writer;
};
