#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

// One entry of the current remote folder's listing. Its identity is path.
// name and path keep the server's bytes (see RemoteName.h); displayName() is
// the name for people and for local files. A symbolic link is listed as what
// it points to (a folder opens as one), with isLink set and its target.
struct RemoteItem {
    QString name;
    QString path;
    bool isDir = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isLink = false;
    QString linkTarget = {}; // as the server stores it, the server's bytes
    // What the server tells of its mode and owners, each possibly missing:
    // the permission bits (& 07777), the numeric owner and group, and their
    // names where the listing's long name gives them (empty otherwise).
    std::optional<quint32> permissions = {};
    std::optional<quint32> uid = {};
    std::optional<quint32> gid = {};
    QString owner = {};
    QString group = {};

    const QString& id() const { return path; }
    QString displayName() const;
    QString displayLinkTarget() const;

    friend bool operator==(const RemoteItem&, const RemoteItem&) = default;

    // Byte counts for people: "512 B", "1.5 KB", "1.0 MB", "1.00 GB".
    static QString sizeString(qint64 bytes);
    // "yyyy-MM-dd HH:mm" in the system's current time zone.
    static QString dateText(const QDateTime& date);
    // The remote path of name inside folder; nothing is resolved here.
    static QString join(const QString& folder, const QString& name);
    // The folder part of a path that join made: everything before the last
    // "/" ("/" for a name at the root, empty for a bare name).
    static QString folderOf(const QString& path);
    // The last name of a path ("b" of "/a/b" and of "/a/b/").
    static QString nameOf(const QString& path);
};

size_t qHash(const RemoteItem& item, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(RemoteItem)
