#pragma once

#include "remote/ResumePoint.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// True for a name that stays inside the folder it is joined to: not empty,
// not "." or "..", without "/" and without NUL.
bool isSafeLocalName(const QString& name);

// Throws LocalFileError unless path can be opened for reading.
void checkReadable(const QString& path);

// A download's destination: bytes go to a new temporary file in the
// destination's folder, which is renamed over the name only on commit(), so
// whatever stood at the name (a symbolic link included) is replaced, never
// written through. Dropped without commit, it leaves the destination
// untouched and no temporary file, unless kept for a later attempt.
// Created, committed and destroyed on disk threads.
class DownloadTarget final {
public:
    // permissions: the source's permission bits, for a name where nothing
    // stands yet (masked by the umask); a file replaced keeps its own. A name
    // longer than the folder's file system takes is refused here, before any
    // byte moves. Throws LocalFileError.
    DownloadTarget(const QString& path, std::optional<quint32> permissions);
    // Goes on with kept's temporary file, an earlier attempt's, whose first
    // whole bytes are already right. Throws LocalFileError unless it is the
    // file that attempt made: a regular file of this user beside path, at
    // least whole bytes long, matching kept's stamp.
    DownloadTarget(const QString& path, std::optional<quint32> permissions, const ResumePoint& kept);
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    int descriptor() const { return m_fd; }
    // Where the bytes still missing begin: 0, or where the partial file's whole bytes end.
    qint64 start() const { return m_start; }
    // The temporary file the bytes go to, until commit() or keep().
    QString partialPath() const;
    // That file as it was made or taken on: what a record names it by.
    const PartialStamp& stamp() const { return m_stamp; }
    // Writes all of bytes at offset; throws LocalFileError.
    void writeAt(const char* bytes, qsizetype count, qint64 offset);
    // Sets the final length and mode, and replaces the destination.
    void commit(qint64 size);
    // Leaves the temporary file in place for a later attempt; returns its
    // path and stamp, as it is now.
    ResumePoint keep();

    // Removes the temporary file kept names, where it is the one stamped.
    static void discard(const ResumePoint& kept);

private:
    QString m_path;
    QByteArray m_temporary; // encoded path of the temporary file, until commit
    quint32 m_mode = 0;
    int m_fd = -1;
    qint64 m_start = 0;
    PartialStamp m_stamp;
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
    // The file's permission bits (& 0777).
    quint32 permissions() const { return m_permissions; }
    // Its modification time, nanoseconds since 1970.
    qint64 modified() const { return m_modified; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    quint32 m_permissions = 0644;
    qint64 m_modified = 0;
};
