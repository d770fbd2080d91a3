/*
 * Frames each test with clean settings, a new StoreFixture and the chosen state of the server's
 * remote folder. The suite's hooks run inside that frame, so they can use the fixture.
 */
#include "StoreSuite.h"

#include "TestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

StoreSuite::StoreSuite(RemoteFolder remoteFolder) : m_remoteFolder(remoteFolder)
{
}

QString StoreSuite::remote(const QString& name) const
{
    return m_sshd.remoteFolder() + QLatin1Char('/') + name;
}

QString StoreSuite::onServer(const QString& name) const
{
    return m_sshd.localPath(remote(name));
}

void StoreSuite::initTestCase()
{
    TestSettings::isolate();
    // Skipping here skips every test of the suite. A fresh suite also starts the server here, to
    // learn whether it can run.
    if (m_remoteFolder != RemoteFolder::byTests && !m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    setUpSuite();
}

void StoreSuite::init()
{
    TestSettings::clear();
    m_fixture = std::make_unique<StoreFixture>();
    if (m_remoteFolder == RemoteFolder::fresh)
        QVERIFY(m_sshd.start());
    setUpTest();
}

void StoreSuite::cleanup()
{
    // The hook comes first because it may still use the fixture, which ends before the remote
    // folder is emptied.
    tearDownTest();
    m_fixture.reset();
    if (m_remoteFolder == RemoteFolder::emptied)
        emptyRemoteFolder();
}

void StoreSuite::emptyRemoteFolder() const
{
    const QStringList names = QDir(m_sshd.localPath(m_sshd.remoteFolder()))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A test may have left an entry read-only, or a folder closed to its owner.
        const QString path = onServer(name);
        // Deleting a folder's entries needs write and search permission on that folder, so both
        // are added to what it has.
        QFile::setPermissions(path,
                              QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}
