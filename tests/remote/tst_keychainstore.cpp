// The password store against the real keyring daemon of the test session,
// and what happens when no Secret Service can be reached at all.
#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// The service attribute that secret-tool searches by; it has to equal the one KeychainStore
// writes, or the lookups below find nothing.
const QString service = QStringLiteral("org.pelinor.sftp");
// Set in the environment of the child run that has no Secret Service.
constexpr auto noSecretServiceMarker = "PELINOR_TEST_NO_SECRET_SERVICE";
// Distinctive ASCII so that any escaped or encoded copy would still show.
const QString childPassword = QStringLiteral("pelinor-child-secret-7f3a91");

// A fresh account for each test keeps its item apart from those of other tests and from whatever
// the keyring already holds.
QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The exit code of -1 stands for a run that did not start, did not end in time or crashed, so a
// comparison with 0 fails.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs secret-tool to its end. Closing the write channel after the input gives the tool an end of
// file, without which a store command reading its secret from stdin would go on waiting.
ToolRun secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

// Attribute names and values alternate, as secret-tool expects them on its command line; the same
// list serves store, lookup and search.
QStringList itemQuery(const QString& id)
{
    return {QStringLiteral("service"), service, QStringLiteral("account"), id};
}

// secret-tool prints one "[object path]" header per matching item, then its
// label and secret on stdout and its attributes on stderr.
ToolRun itemsOf(const QString& id)
{
    // With --all the search lists each match instead of one, which is what lets itemCount notice a
    // duplicate.
    return secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + itemQuery(id));
}

int itemCount(const QString& id)
{
    const ToolRun run = itemsOf(id);
    int count = 0;
    for (const QByteArray& line : run.out.split('\n'))
        count += line.startsWith('[') ? 1 : 0;
    return count;
}

} // namespace

// Stores through KeychainStore and looks through secret-tool, or the other way round, so that both
// sides must agree on the attributes and the encoding. Tests delete the items they stored when
// they reach their end.
class TestKeychainStore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this first and skips the other tests if it fails, so a missing keyring gives one
    // clear message instead of a failure in each test.
    void initTestCase()
    {
        const QString id = newID();
        const std::optional<QString> failure = KeychainStore::storePassword(QStringLiteral("probe"), id);
        QVERIFY2(!failure, qPrintable(QStringLiteral("no usable Secret Service (run the tests "
                                                     "through scripts/test.sh): ") +
                                      failure.value_or(QString())));
        KeychainStore::deletePassword(id);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("chinese") << QStringLiteral("中文密码：服务器（测试）");
        QTest::newRow("spaces kept") << QStringLiteral("  pass word  ");
        QTest::newRow("symbols and emoji") << QStringLiteral("p@ss\\w0rd\"'$`; 🔑");
        // 2000 ASCII letters and one three-byte character make 2003 bytes in UTF-8, so cutting the
        // end off would show.
        QTest::newRow("long") << QString(2000, QLatin1Char('x')) + QStringLiteral("尾");
    }

    void roundTrip()
    {
        QFETCH(QString, password);
        const QString id = newID();
        const std::optional<QString> failure = KeychainStore::storePassword(password, id);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(KeychainStore::password(id), password);

        // Other Secret Service clients find the item by service and account.
        const ToolRun lookup = secretTool(QStringList{QStringLiteral("lookup")} + itemQuery(id));
        QCOMPARE(lookup.exitCode, 0);
        // The comparison is exact: a trailing newline or a trimmed space would fail it.
        QCOMPARE(QString::fromUtf8(lookup.out), password);
        KeychainStore::deletePassword(id);
    }

    void readsItemStoredByOtherClient()
    {
        const QString id = newID();
        const QString password = QStringLiteral("外部存入的密码");
        // The secret goes in through stdin as UTF-8, the encoding KeychainStore has to assume when
        // it reads the item.
        const ToolRun store = secretTool(
            QStringList{QStringLiteral("store"), QStringLiteral("--label=external")} + itemQuery(id),
            password.toUtf8());
        QCOMPARE(store.exitCode, 0);
        QCOMPARE(KeychainStore::password(id), password);
        KeychainStore::deletePassword(id);
        QCOMPARE(itemCount(id), 0);
    }

    // Storing twice under one account must overwrite the item. Reading alone could not show this,
    // since a second item might hide the first, so the items are counted as well.
    void secondStoreReplacesFirst()
    {
        const QString id = newID();
        KeychainStore::setPassword(QStringLiteral("first-一"), id);
        KeychainStore::setPassword(QStringLiteral("second-二"), id);
        QCOMPARE(KeychainStore::password(id), QStringLiteral("second-二"));

        const ToolRun items = itemsOf(id);
        QCOMPARE(itemCount(id), 1);
        // The label names service and account and gives nothing secret away;
        // the item carries exactly the two attributes.
        QVERIFY(items.out.contains(QByteArray("label = org.pelinor.sftp " + id.toUtf8() + '\n')));
        QVERIFY(items.err.contains("attribute.service = org.pelinor.sftp\n"));
        QVERIFY(items.err.contains(QByteArray("attribute.account = " + id.toUtf8() + '\n')));
        // Counting the prefix catches any further attribute that the two checks above would pass
        // over.
        QCOMPARE(items.err.count("attribute."), 2);
        KeychainStore::deletePassword(id);
    }

    void neverStoredReadsEmpty()
    {
        const QString id = newID();
        QCOMPARE(KeychainStore::password(id), QString());
        QCOMPARE(itemCount(id), 0);
    }

    // An empty password reads the same as a missing one through KeychainStore::password; the item
    // count and the lookup's exit code tell the two apart.
    void emptyPasswordIsStoredAsItem()
    {
        const QString id = newID();
        const std::optional<QString> failure = KeychainStore::storePassword(QString(), id);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(KeychainStore::password(id), QString());
        QCOMPARE(itemCount(id), 1);
        const ToolRun lookup = secretTool(QStringList{QStringLiteral("lookup")} + itemQuery(id));
        QCOMPARE(lookup.exitCode, 0);
        QCOMPARE(lookup.out, QByteArray());
        KeychainStore::deletePassword(id);
    }

    void deleteThenRead()
    {
        const QString id = newID();
        KeychainStore::setPassword(QStringLiteral("gone soon"), id);
        KeychainStore::deletePassword(id);
        QCOMPARE(KeychainStore::password(id), QString());
        QCOMPARE(itemCount(id), 0);
        // Deleting an item that is already gone must pass quietly and leave the read empty.
        KeychainStore::deletePassword(id);
        QCOMPARE(KeychainStore::password(id), QString());
    }

    void sitesNeverInterfere()
    {
        const QString a = newID();
        const QString b = newID();
        KeychainStore::setPassword(QStringLiteral("甲"), a);
        KeychainStore::setPassword(QStringLiteral("乙"), b);
        // Overwriting the first site after the second was stored shows that a replacement goes by
        // account and not by the latest item.
        KeychainStore::setPassword(QStringLiteral("甲二"), a);
        QCOMPARE(KeychainStore::password(a), QStringLiteral("甲二"));
        QCOMPARE(KeychainStore::password(b), QStringLiteral("乙"));

        KeychainStore::deletePassword(a);
        QCOMPARE(KeychainStore::password(a), QString());
        QCOMPARE(KeychainStore::password(b), QStringLiteral("乙"));
        QCOMPARE(itemCount(b), 1);
        KeychainStore::deletePassword(b);
    }

    // Runs this program again with a session bus address that leads nowhere
    // (see WithoutSecretService below), and checks that it finished quickly
    // and left the password nowhere on disk.
    void withoutSecretService()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // main looks for this variable and runs WithoutSecretService instead, so the child does
        // not start a child of its own.
        env.insert(QString::fromLatin1(noSecretServiceMarker), QStringLiteral("1"));
        // The socket path lies in the fresh folder, where nothing listens, so connecting to the
        // bus fails.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Home and the XDG folders point into the temporary folder, so that files written to the
        // default places land where the search below looks.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));

        QProcess child;
        child.setProcessEnvironment(env);
        // With both channels merged, one readAll gives the child's whole report for the failure
        // message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // A call that waited for an answer would run into D-Bus's 25 s
        // method timeout; failing fast stays far below this bound.
        QVERIFY2(child.waitForFinished(20000), "a keyring call without a Secret Service hung");
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());

        // The settings and cache folders have names that begin with a dot; without the Hidden
        // filter the search would pass them by.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(childPassword.toUtf8()), qPrintable(file.fileName()));
        }
    }
};

// The child run of withoutSecretService: every keyring call fails at once,
// and saving a site says that its password was not stored.
class WithoutSecretService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSettings::isolate(); }

    void callsFailFast()
    {
        const QString id = newID();
        const std::optional<QString> failure = KeychainStore::storePassword(childPassword, id);
        QVERIFY(failure);
        QVERIFY(!failure->isEmpty());
        // setPassword hands no reason back to this caller, so the read after it is what shows that
        // nothing was kept.
        KeychainStore::setPassword(childPassword, id);
        QCOMPARE(KeychainStore::password(id), QString());
        KeychainStore::deletePassword(id);
    }

    void savedSiteReportsRefusedPassword()
    {
        ScriptedDialogs dialogs;
        Store store(dialogs);
        store.beginNewSite();
        Site draft = store.draft();
        draft.host = QStringLiteral("10.0.0.5");
        draft.username = QStringLiteral("deploy");
        store.setDraft(draft);
        store.setDraftPassword(childPassword);
        // Storing the same password directly yields the reason that the toast must repeat word for
        // word after saveDraft.
        const std::optional<QString> reason = KeychainStore::storePassword(childPassword, draft.id);
        QVERIFY(reason);

        store.saveDraft();
        QCOMPARE(store.toast(), QStringLiteral("站点已保存，但密码未能存入系统钥匙环：") + *reason);
        QCOMPARE(store.sites().size(), 1);
        QCOMPARE(store.sites().first().id, draft.id);
        QCOMPARE(store.selectedSiteID(), draft.id);
        QVERIFY(!store.showSiteEditor());
        const QString settingsText = TestSettings::settingsFileText();
        // Finding the site's id proves that the text really holds the saved site, which gives the
        // missing password below its meaning.
        QVERIFY(settingsText.contains(draft.id));
        QVERIFY(!settingsText.contains(childPassword));

        store.beginEditSite(store.sites().first());
        // Nothing was stored, so editing the site again starts with an empty password field.
        QCOMPARE(store.draftPassword(), QString());
        store.removeSite(store.sites().first());
        QVERIFY(store.sites().isEmpty());
    }
};

// One program serves both runs, so main picks the test class itself. The application object comes
// first because withoutSecretService needs its file path to start the child.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(noSecretServiceMarker)) {
        WithoutSecretService test;
        return QTest::qExec(&test, argc, argv);
    }
    TestKeychainStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainstore.moc"
