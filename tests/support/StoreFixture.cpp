/*
 * Prepares saved settings and a password, then runs a Store on them with scripted dialogs. open()
 * has to come before the calls that use the Store, as m_store is null until then and again after
 * close().
 */
#include "StoreFixture.h"

#include "TestSettings.h"
#include "remote/KeychainStore.h"

#include <QTest>

namespace {
const QString knownHosts = QStringLiteral(".known_hosts");
}

StoreFixture::StoreFixture() = default;

Store& StoreFixture::open(const Site& site, const QString& password)
{
    KeychainStore::setPassword(password, site.id);
    TestSettings::storeSites({site});
    TestSettings::store(TestSettings::Key::localRoot, m_local.path());
    // Ends the old Store first; assigning alone would build the new one while the old still lived.
    m_store.reset();
    m_store = std::make_unique<Store>(m_dialogs, knownHostsPath(), m_sshConfig);
    return *m_store;
}

bool StoreFixture::connect()
{
    m_store->connect();
    // A failed attempt also ends the busy state, so connected() decides the result.
    return QTest::qWaitFor([this] { return !m_store->busy(); }, 60000) && m_store->connected();
}

bool StoreFixture::waitForTransfers(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            // With no transfers at all, none_of holds and the wait succeeds at once.
            const QList<TransferJob>& jobs = m_store->transfers();
            return std::none_of(jobs.cbegin(), jobs.cend(),
                                [](const TransferJob& j) { return isUnderWay(j.phase()); });
        },
        timeoutMs);
}

QString StoreFixture::knownHostsPath() const
{
    return m_local.filePath(knownHosts);
}

QStringList StoreFixture::remoteNames() const
{
    QStringList names;
    for (const RemoteItem& item : m_store->remoteItems())
        names << item.name;
    return names;
}

QStringList StoreFixture::localNames() const
{
    QStringList names = m_local.names();
    names.removeAll(knownHosts);
    return names;
}
