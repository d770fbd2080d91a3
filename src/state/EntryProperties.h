#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// What an entry's properties show: a remote entry as its listing told,
// a local one as the file system tells (links as what they point to).
struct EntryProperties {
    QString name; // as shown
    QString path; // as shown
    bool remote = false;
    bool isDir = false;
    bool isLink = false;
    QString linkTarget = {};
    qint64 size = 0;
    std::optional<QDateTime> modified = {};
    // Names where known, otherwise the numbers; empty when neither is.
    QString owner = {};
    QString group = {};
    std::optional<quint32> permissions = {}; // & 07777; missing where the server sent none

    friend bool operator==(const EntryProperties&, const EntryProperties&) = default;
};
