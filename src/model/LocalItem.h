#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

// One entry of the local folder's listing. Its identity is its path. A
// symbolic link is listed as what it points to, with isLink set and its
// target.
struct LocalItem {
    QString path; // absolute file-system path
    QString name;
    bool isDir = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isLink = false;
    QString linkTarget = {};
    // The mode bits (& 07777) and the owner's and group's names (else their numbers), as listed.
    std::optional<quint32> permissions = {};
    QString owner = {};
    QString group = {};

    const QString& id() const { return path; }
    const QString& displayName() const { return name; }
    const QString& displayLinkTarget() const { return linkTarget; }
    QUrl url() const { return QUrl::fromLocalFile(path); }

    friend bool operator==(const LocalItem&, const LocalItem&) = default;
};

size_t qHash(const LocalItem& item, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(LocalItem)
