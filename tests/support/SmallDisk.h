#pragma once

#include <QString>

// A small tmpfs that anyone may write to, mounted at path for one test and
// unmounted when it goes. Mounting needs root: mounted() says whether it is.
class SmallDisk {
public:
    // size as mount takes it, e.g. "3m".
    SmallDisk(const QString& path, const QString& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};
