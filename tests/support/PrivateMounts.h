#pragma once

#include <QString>
#include <QStringList>

// Bind mounts that only the test sees: the calling thread moves (once, for
// good) to a mount namespace of its own whose mounts do not spread to the
// machine's, as `unshare -m` does. Threads and processes it starts later
// see the same mounts; nothing else on the machine does. Needs root; the
// mounts are undone, last first, on destruction.
class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // False when there is no namespace of its own; skipReason() says why.
    bool isReady() const { return m_skipReason.isEmpty(); }
    const QString& skipReason() const { return m_skipReason; }

    // Shows the folder or file source at target (which must exist), read
    // only if asked; false on failure.
    bool bind(const QString& source, const QString& target, bool readOnly = false);

private:
    QString m_skipReason;
    QStringList m_mounted;
};
