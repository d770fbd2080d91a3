#pragma once

#include <QtGlobal>
#include <optional>

// The permissions an entry's properties ask to set, as mode bits (& 07777).
// A part left out changes nothing; the parts for what lies inside apply
// to every file, or every folder, below a folder, links not followed.
struct PermissionChange {
    std::optional<quint32> mode; // the entry itself
    std::optional<quint32> filesMode;
    std::optional<quint32> foldersMode;

    bool reachesInside() const { return filesMode || foldersMode; }
    bool isEmpty() const { return !mode && !reachesInside(); }

    friend bool operator==(const PermissionChange&, const PermissionChange&) = default;
};
