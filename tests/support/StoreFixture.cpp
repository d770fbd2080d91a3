#include "StoreFixture.h"

#include "TestSettings.h"
#include "remote/KeychainStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
const QString knownHosts = QStringLiteral(".known_hosts");
}

StoreFixture::StoreFixture() = default;

Store& StoreFixture::open(const Site& site, const QString& password)
{
    KeychainStore::setPassword(password, site.id);
    QSettings settings = TestSettings::settings();
    settings.setValue(QStringLiteral("pelinor.sites"), QJsonDocument(QJsonArray{site.toJson()}).toJson());
    settings.setValue(QStringLiteral("pelinor.localRoot"), m_local.path());
    settings.sync();
    m_store.reset();
    m_store = std::make_unique<Store>(m_dialogs);
    m_store->session().setKnownHostsPath(m_local.filePath(knownHosts));
    return *m_store;
}

bool StoreFixture::connect()
{
    m_store->connect();
    return QTest::qWaitFor([this] { return !m_store->busy(); }, 60000) && m_store->connected();
}

bool StoreFixture::waitForTransfers(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            const QList<TransferJob>& jobs = m_store->transfers();
            return std::none_of(jobs.cbegin(), jobs.cend(),
                                [](const TransferJob& j) { return j.state == TransferState::running; });
        },
        timeoutMs);
}

QString StoreFixture::writeLocal(const QString& name, const QByteArray& bytes) const
{
    QFile file(m_local.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return file.fileName();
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
    QStringList names =
        QDir(m_local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(knownHosts);
    return names;
}
