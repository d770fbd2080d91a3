#pragma once

#include <QString>
#include <memory>

class QSaveFile;

// True for a name that stays inside the folder it is joined to: not empty,
// not "." or "..", without "/" and without NUL.
bool isSafeLocalName(const QString& name);

// Throws LocalFileError unless path can be opened for reading.
void checkReadable(const QString& path);

// A download's destination: bytes go to a temporary file beside it, which
// replaces the destination in one step only on commit(). Dropped without
// commit, it leaves the destination untouched and no temporary file.
// Created, committed and destroyed on disk threads.
class DownloadTarget final {
public:
    explicit DownloadTarget(const QString& path); // throws LocalFileError
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    int descriptor() const { return m_fd; }
    // Writes all of bytes at offset; throws LocalFileError.
    void writeAt(const char* bytes, qsizetype count, qint64 offset);
    // Sets the final length and replaces the destination.
    void commit(qint64 size);

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
};

// An upload's source, open for reading at explicit offsets.
class UploadSource final {
public:
    explicit UploadSource(const QString& path); // throws LocalFileError
    ~UploadSource();
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;

    int descriptor() const { return m_fd; }
    qint64 size() const { return m_size; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};
