// The agent filter that IdentitiesOnly puts between libssh and the user's
// ssh-agent: it lists only the chosen keys, signs only with them, and
// refuses everything else, against a real ssh-agent holding two keys.
#include "SshAgent.h"
#include "SshKeyPair.h"
#include "remote/ssh/AgentFilter.h"
#include "remote/ssh/AgentKeys.h"
#include "remote/ssh/SshWire.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <unistd.h>

namespace {

// Message numbers of the ssh-agent protocol; the first byte of a message tells its type.
constexpr char signRequest = 13;
constexpr char signResponse = 14;
constexpr char removeAllRequest = 19;
constexpr char lockRequest = 22;
constexpr char extensionRequest = 27;
constexpr int waitMs = 30000;

// The type byte comes first, then each field as an SSH string, which carries its length in front.
QByteArray message(char type, const QList<QByteArray>& strings = {})
{
    QByteArray bytes(1, type);
    for (const QByteArray& text : strings)
        appendSshString(bytes, text);
    return bytes;
}

// A signature request ends with a 32-bit flags word after key and data; 0 asks for no special
// signature form.
QByteArray signWith(const QByteArray& blob)
{
    QByteArray bytes = message(signRequest, {blob, QByteArrayLiteral("data to sign")});
    appendSshUint32(bytes, 0);
    return bytes;
}

} // namespace

class TestAgentFilter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir; // one per test: the keys are made anew
    std::unique_ptr<SshAgent> m_agent;
    QList<AgentIdentity> m_held; // the agent's keys: the shown one first
    std::unique_ptr<AgentFilter> m_filter;
    int m_client = -1;

    QString socketPath() const { return m_dir->filePath(QStringLiteral("agent.sock")); }

    // A failed send and a reply that does not come in time both give an empty array, which matches
    // no expected answer, so the test fails instead of hanging.
    QByteArray ask(const QByteArray& request)
    {
        if (!sendAgentMessage(m_client, request, waitMs))
            return {};
        return receiveAgentMessage(m_client, waitMs).value_or(QByteArray());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const SshKeyPair shown = SshKeyPair::make(m_dir->filePath(QStringLiteral("shown")));
        const SshKeyPair hidden = SshKeyPair::make(m_dir->filePath(QStringLiteral("hidden")));
        m_agent = std::make_unique<SshAgent>(socketPath());
        QVERIFY(m_agent->load({shown, hidden}));
        m_held = agentIdentities(socketPath());
        QCOMPARE(m_held.size(), 2);
        // The agent holds both keys, but the filter is given only the first, so the second is
        // there to be refused.
        m_filter = std::make_unique<AgentFilter>(socketPath(), QList<QByteArray>{m_held[0].blob});
        QCOMPARE(m_filter->keyCount(), 1);
        m_client = m_filter->takeClientSocket();
        QVERIFY(m_client >= 0);
    }

    // Runs after each test, even a failed one. The filter goes before the agent it talks to, and
    // the directory goes last because it holds the socket.
    void cleanup()
    {
        m_filter.reset();
        if (m_client >= 0)
            ::close(m_client);
        // Keeps a later cleanup from closing an old descriptor number if init stops early.
        m_client = -1;
        m_agent.reset();
        m_dir.reset();
    }

    void listsAndSignsWithTheShownKeyOnly()
    {
        const QList<AgentIdentity> listed = parseAgentIdentities(ask(agentIdentitiesRequest()));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].blob, m_held[0].blob);

        // Listing the keys must not count as signing.
        QVERIFY(m_filter->signedKey().isEmpty());
        QVERIFY(ask(signWith(m_held[0].blob)).startsWith(signResponse));
        QCOMPARE(m_filter->signedKey(), m_held[0].blob);
    }

    // The rows are filled before init has made the keys, so a row names its key by position in
    // m_held. Where it names one, type and fields are not used.
    void refusesAnyOtherRequest_data()
    {
        QTest::addColumn<int>("held"); // which key the request names, -1: none
        QTest::addColumn<char>("type");
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::newRow("a signature with a key not listed") << 1 << signRequest << QList<QByteArray>{};
        QTest::newRow("lock") << -1 << lockRequest << QList<QByteArray>{QByteArrayLiteral("secret")};
        QTest::newRow("remove all") << -1 << removeAllRequest << QList<QByteArray>{};
        QTest::newRow("an extension")
            << -1 << extensionRequest << QList<QByteArray>{QByteArrayLiteral("session-bind@openssh.com")};
        QTest::newRow("a signature with no key") << -1 << signRequest << QList<QByteArray>{};
    }

    void refusesAnyOtherRequest()
    {
        QFETCH(int, held);
        QFETCH(char, type);
        QFETCH(QList<QByteArray>, fields);
        const QByteArray request = held >= 0 ? signWith(m_held[held].blob) : message(type, fields);
        // A refusal has to be an actual failure message; an empty result would mean that no answer
        // came.
        QCOMPARE(ask(request), agentFailure());
        QVERIFY(m_filter->signedKey().isEmpty());
        // The agent itself saw none of it: still unlocked, both keys held.
        QCOMPARE(agentIdentities(socketPath()).size(), 2);
        // And the filter still serves the login.
        QVERIFY(ask(signWith(m_held[0].blob)).startsWith(signResponse));
    }
};

QTEST_GUILESS_MAIN(TestAgentFilter)
#include "tst_agent_filter.moc"
