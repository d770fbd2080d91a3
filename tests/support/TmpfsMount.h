#pragma once

#include <QString>
#include <memory>

// A tmpfs mounted for one test, unmounted when it goes.
struct TmpfsMount {
    QString path;
    ~TmpfsMount();
};

// Mounts a tmpfs at path (made if missing) with mount's -o options
// ("size=2m", "ro,size=1m"); null without root or when mounting fails.
std::unique_ptr<TmpfsMount> mountTmpfs(const QString& path, const QString& options);
