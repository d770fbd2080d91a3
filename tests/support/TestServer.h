#pragma once

#include "model/Site.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// A real SSH server for tests, on 127.0.0.1 with a free port, its own host
// key and its own temporary folders; stopped and cleaned up by stop() or
// the destructor. Typical use:
//
//     SshdServer server;                       // or ScriptedSftpServer
//     if (!server.start())
//         QSKIP(qPrintable(server.skipReason()));
//     const QString file = server.put(QStringLiteral("a.txt"), "hello");
//     session.connect(server.site(), server.password());
//
// Remote paths are what the SFTP client sees; localPath() tells where such
// a path lies on this machine, so tests can look at the server's side.
class TestServer {
public:
    virtual ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // False when the server cannot run here; skipReason() says why.
    bool start();
    void stop();
    bool isRunning() const;
    const QString& skipReason() const { return m_skipReason; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    virtual QString user() const = 0;
    virtual QString password() const = 0;

    // A folder the test account owns and may write to (a remote path),
    // fresh for every start().
    virtual QString remoteFolder() const = 0;
    // Where remotePath lies on this machine.
    virtual QString localPath(const QString& remotePath) const = 0;
    // Creates a file (or folder) named name in remoteFolder(), owned by the
    // test account; returns its remote path.
    QString put(const QString& name, const QByteArray& bytes) const;
    QString makeFolder(const QString& name) const;

    // A site for this server starting in remoteFolder(); host keys are not
    // checked (tests of host keys switch allowInsecure off).
    Site site() const;
    // The server's key as a known_hosts line, and its SHA256 fingerprint.
    QString knownHostsLine() const;
    QString fingerprint() const;
    // A different key of the same type, as a known_hosts line for this
    // server: what a known_hosts file holds after the server "changed" keys.
    QString foreignKnownHostsLine() const;

    // What the server printed so far (for failure messages).
    QString output() const;

protected:
    TestServer();
    // Starts the server process; sets m_port, or returns a reason.
    virtual QString launch() = 0;
    virtual void cleanUp() {}
    // Gives a created file to the test account.
    virtual void own(const QString& localPath) const;

    QString hostKeyPath() const { return m_dir.filePath(QStringLiteral("host_ed25519")); }
    const QTemporaryDir& dir() const { return m_dir; }
    QProcess* process() const { return m_process.get(); }
    void setPort(quint16 port) { m_port = port; }
    // Reads the process's output until pattern appears; false on exit or time-out.
    bool waitForOutput(const QString& pattern, int timeoutMs);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_skipReason;
    QString m_output;
    quint16 m_port = 0;
};
