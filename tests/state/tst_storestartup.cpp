#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "state/Store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Start-up, persistence of the site list and the two preferences, and the
// self-clearing toast.
class TestStoreStartup final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstStart();
    void restoresSitesSelectionAndFolder();
    void firstSiteSelectedWhenNoneSaved();
    void unreadableSitesAreKeptAside_data();
    void unreadableSitesAreKeptAside();
    void saveWritesAllThreeKeys();
    void saveWithoutSelectionRemovesKey();
    void selectingDoesNotSave();
    void notifiesOnlyOnChange();
    void toastClearsAfterLatestFlash();

private:
    static QByteArray sitesJson(const QList<Site>& sites);
    static Site site(const QString& id);
};

Site TestStoreStartup::site(const QString& id)
{
    return Site{id, QStringLiteral("站点 ") + id, QStringLiteral("h") + id, 22, QStringLiteral("u"), false,
                {}};
}

QByteArray TestStoreStartup::sitesJson(const QList<Site>& sites)
{
    QJsonArray array;
    for (const Site& s : sites)
        array.append(s.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void TestStoreStartup::initTestCase()
{
    TestSettings::isolate();
}

void TestStoreStartup::init()
{
    TestSettings::clear();
}

void TestStoreStartup::firstStart()
{
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QVERIFY(store.sites().isEmpty());
    QVERIFY(store.selectedSiteID().isEmpty());
    QCOMPARE(store.status(), QStringLiteral("未连接"));
    QCOMPARE(store.remotePath(), QStringLiteral("."));
    QVERIFY(!store.connected());
    QVERIFY(!store.busy());
    QVERIFY(store.toast().isEmpty());
    QVERIFY(store.transfers().isEmpty());
    QCOMPARE(store.draft().name, QStringLiteral("新站点"));
    QCOMPARE(store.draft().port, 22);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString expected = QDir(downloads).exists() ? downloads : QDir::homePath();
    QCOMPARE(store.localURL().toLocalFile(), expected);
    QVERIFY(dialogs.asked.isEmpty());
}

void TestStoreStartup::restoresSitesSelectionAndFolder()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("child")));
    {
        QSettings s = TestSettings::settings();
        s.setValue(QStringLiteral("pelinor.sites"),
                   sitesJson({site(QStringLiteral("A")), site(QStringLiteral("B"))}));
        s.setValue(QStringLiteral("pelinor.selected"), QStringLiteral("B"));
        s.setValue(QStringLiteral("pelinor.localRoot"), folder.path());
    }
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QCOMPARE(store.sites(), (QList<Site>{site(QStringLiteral("A")), site(QStringLiteral("B"))}));
    QCOMPARE(store.selectedSiteID(), QStringLiteral("B"));
    QCOMPARE(store.localURL().toLocalFile(), folder.path());
    QCOMPARE(store.localItems().size(), 1);
    QCOMPARE(store.localItems().first().name, QStringLiteral("child"));
}

void TestStoreStartup::firstSiteSelectedWhenNoneSaved()
{
    TestSettings::settings().setValue(QStringLiteral("pelinor.sites"),
                                      sitesJson({site(QStringLiteral("A")), site(QStringLiteral("B"))}));
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QCOMPARE(store.selectedSiteID(), QStringLiteral("A"));
}

void TestStoreStartup::unreadableSitesAreKeptAside_data()
{
    QTest::addColumn<QByteArray>("stored");
    QJsonObject missing = site(QStringLiteral("B")).toJson();
    missing.remove(QStringLiteral("allowInsecure"));
    QJsonObject wrongType = site(QStringLiteral("B")).toJson();
    wrongType.insert(QStringLiteral("port"), QStringLiteral("22"));
    const auto withSecond = [](const QJsonObject& second) {
        return QJsonDocument(QJsonArray{site(QStringLiteral("A")).toJson(), second}).toJson();
    };
    QTest::newRow("not json") << QByteArray("{not json");
    QTest::newRow("object instead of array") << QJsonDocument(site(QStringLiteral("A")).toJson()).toJson();
    QTest::newRow("one site missing a member") << withSecond(missing);
    QTest::newRow("one site with a wrong type") << withSecond(wrongType);
}

void TestStoreStartup::unreadableSitesAreKeptAside()
{
    QFETCH(QByteArray, stored);
    TestSettings::settings().setValue(QStringLiteral("pelinor.sites"), stored);
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QVERIFY(store.sites().isEmpty());
    QVERIFY(store.selectedSiteID().isEmpty());
    // The unreadable list is kept aside, and the user is told where.
    QCOMPARE(store.toast(), QStringLiteral("站点列表无法读取，已另存为 pelinor.sites.unreadable"));
    QCOMPARE(TestSettings::settings().value(QStringLiteral("pelinor.sites.unreadable")).toByteArray(),
             stored);
    // The next save replaces the unreadable value with a valid list; the
    // copy stays.
    store.saveSites();
    QCOMPARE(TestSettings::settings().value(QStringLiteral("pelinor.sites")).toByteArray(), QByteArray("[]"));
    QCOMPARE(TestSettings::settings().value(QStringLiteral("pelinor.sites.unreadable")).toByteArray(),
             stored);
}

void TestStoreStartup::saveWritesAllThreeKeys()
{
    TestSettings::settings().setValue(QStringLiteral("pelinor.sites"),
                                      sitesJson({site(QStringLiteral("A"))}));
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        store.setSelectedSiteID(QStringLiteral("A"));
        store.saveSites();
    }
    const QSettings s = TestSettings::settings();
    QCOMPARE(s.value(QStringLiteral("pelinor.sites")).toByteArray(), sitesJson({site(QStringLiteral("A"))}));
    QCOMPARE(s.value(QStringLiteral("pelinor.selected")).toString(), QStringLiteral("A"));
    QVERIFY(!s.value(QStringLiteral("pelinor.localRoot")).toString().isEmpty());
    Store again(dialogs);
    QCOMPARE(again.sites(), QList<Site>{site(QStringLiteral("A"))});
}

void TestStoreStartup::saveWithoutSelectionRemovesKey()
{
    {
        QSettings s = TestSettings::settings();
        s.setValue(QStringLiteral("pelinor.sites"),
                   sitesJson({site(QStringLiteral("A")), site(QStringLiteral("B"))}));
        s.setValue(QStringLiteral("pelinor.selected"), QStringLiteral("B"));
    }
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        store.setSelectedSiteID(QString());
        store.saveSites();
    }
    QVERIFY(!TestSettings::settings().contains(QStringLiteral("pelinor.selected")));
    Store again(dialogs);
    QCOMPARE(again.selectedSiteID(), QStringLiteral("A"));
}

void TestStoreStartup::selectingDoesNotSave()
{
    {
        QSettings s = TestSettings::settings();
        s.setValue(QStringLiteral("pelinor.sites"),
                   sitesJson({site(QStringLiteral("A")), site(QStringLiteral("B"))}));
        s.setValue(QStringLiteral("pelinor.selected"), QStringLiteral("A"));
    }
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        store.setSelectedSiteID(QStringLiteral("B"));
    }
    Store again(dialogs);
    QCOMPARE(again.selectedSiteID(), QStringLiteral("A"));
}

void TestStoreStartup::notifiesOnlyOnChange()
{
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QSignalSpy selected(&store, &Store::selectedSiteIDChanged);
    QSignalSpy selection(&store, &Store::localSelectionChanged);
    store.setSelectedSiteID(QStringLiteral("X"));
    store.setSelectedSiteID(QStringLiteral("X"));
    store.setLocalSelection({QStringLiteral("/a")});
    store.setLocalSelection({QStringLiteral("/a")});
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selection.count(), 1);
}

void TestStoreStartup::toastClearsAfterLatestFlash()
{
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QElapsedTimer clock;
    clock.start();
    store.flash(QStringLiteral("第一"));
    QCOMPARE(store.toast(), QStringLiteral("第一"));
    QTest::qWait(1000); // the second toast must come while the first is shown
    store.flash(QStringLiteral("第二"));
    QCOMPARE(store.toast(), QStringLiteral("第二"));
    const qint64 second = clock.elapsed();
    // The first call's timer (due at 2.4 s) must not clear the newer toast.
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 2600, 5000);
    QCOMPARE(store.toast(), QStringLiteral("第二"));
    QTRY_VERIFY_WITH_TIMEOUT(store.toast().isEmpty(), 5000);
    QVERIFY(clock.elapsed() - second >= 2400);
}

QTEST_GUILESS_MAIN(TestStoreStartup)
#include "tst_storestartup.moc"
