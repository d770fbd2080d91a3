#pragma once

#include "model/Bookmark.h"
#include "model/SpeedLimits.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One saved connection. The password is not part of it: it lives in the
// keyring under the site's id.
struct Site {
    QString id;
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    bool allowInsecure = false;
    QString remotePath;
    // The site's own limits; where the global ones are lower, those apply.
    SpeedLimits speedLimits = {};
    QList<Bookmark> bookmarks = {}; // in the order they were added

    // The trimmed name, or the host as stored when the name is blank.
    QString displayName() const;
    // host ":" port, e.g. "10.0.0.5:2222".
    QString endpoint() const;
    // Splits what the user typed into the host field (scheme, user, host,
    // port and path run together) into clean fields. Never fails.
    void normalize();

    // A new site: fresh upper-case UUID, name "新站点", port 22, rest empty.
    static Site fresh();

    // The stored form: seven members, and "speedLimits" (an object of "upload" and "download") only
    // where the site has a limit, "bookmarks" (objects of "name", "local" and "remote") only where it
    // has any, so that a site without them reads as before.
    QJsonObject toJson() const;
    // Strict: a missing, null or mistyped member fails the whole read; "speedLimits" and "bookmarks" may be
    // missing.
    static std::optional<Site> fromJson(const QJsonValue& value);

    friend bool operator==(const Site&, const Site&) = default;

private:
    static QString cleaned(const QString& host);
};

size_t qHash(const Site& site, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(Site)
