#pragma once

#include <QProcess>
#include <QString>

// A proxy in front of a test server that cuts each connection once it has
// carried a number of bytes one way, as a dropped link does, a number of
// times (tests/servers/cut_proxy.py). Stopped by the destructor.
class CutProxy final {
public:
    enum class Direction { down, up };

    CutProxy(quint16 targetPort, Direction direction, qint64 cutBytes, int cuts);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    // False when it cannot run here.
    bool start();
    quint16 port() const { return m_port; }
    // Bytes carried each way by the connections that have ended, and how
    // many have ended.
    qint64 forwardedDown();
    qint64 forwardedUp();
    int ended();

private:
    void readReports();

    QProcess m_process;
    QStringList m_arguments;
    quint16 m_port = 0;
    qint64 m_down = 0;
    qint64 m_up = 0;
    int m_ended = 0;
};
