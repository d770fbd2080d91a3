/*
 * Runs the proxy script as a child process and learns about it from its standard output: first a
 * line with the port it listens on, then "forwarded" lines with two byte counts. The counters are
 * brought up to date whenever one of them is asked for, so port() needs a successful start() and
 * the others need no signal handling.
 */
#include "CutProxy.h"

CutProxy::CutProxy(quint16 targetPort, Direction direction, qint64 cutBytes, int cuts)
    : m_arguments{QStringLiteral(PELINOR_TEST_SCRIPTS "/cut_proxy.py"), QString::number(targetPort),
                  direction == Direction::down ? QStringLiteral("down") : QStringLiteral("up"),
                  QString::number(cutBytes), QString::number(cuts)}
{
}

CutProxy::~CutProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CutProxy::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), m_arguments);
    if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
        return false;
    // Text that is not a number gives 0, which counts as a failed start.
    m_port = quint16(m_process.readLine().trimmed().toUInt());
    return m_port != 0;
}

void CutProxy::readReports()
{
    // Takes whole lines only; a half-arrived report stays buffered for the next call.
    while (m_process.canReadLine()) {
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        if (words.size() == 3 && words.first() == "forwarded") {
            // The newest report replaces the earlier byte counts, while m_ended counts the
            // reports.
            m_down = words.at(1).toLongLong();
            m_up = words.at(2).toLongLong();
            ++m_ended;
        }
    }
}

qint64 CutProxy::forwardedDown()
{
    readReports();
    return m_down;
}

qint64 CutProxy::forwardedUp()
{
    readReports();
    return m_up;
}

int CutProxy::ended()
{
    readReports();
    return m_ended;
}
