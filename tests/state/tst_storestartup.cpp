/*
 * Checks what a new Store takes from the saved settings, what saveSites writes back, when change
 * signals are sent and how long a toast stays, all without connecting to a server. The settings
 * are shared by the tests, so init clears them and a test stores the values it needs before it
 * builds a Store. To see what was really persisted, some tests let one Store go out of scope and
 * build a second one over the same settings.
 */
#include "ManualClock.h"
#include "ScriptedDialogs.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "state/Store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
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
    static Site site(const QString& id);
};

Site TestStoreStartup::site(const QString& id)
{
    // Equal ids give equal sites, so expected lists can be built by calling this again. For
    // example, "A" gives the name "站点 A", host "hA" and port 22.
    return Site{id, QStringLiteral("站点 ") + id, QStringLiteral("h") + id, 22, QStringLiteral("u"), false,
                {}};
}

void TestStoreStartup::initTestCase()
{
    // QTest runs this once before the first init. The isolation has to be in place by then,
    // because init clears the settings.
    TestSettings::isolate();
}

void TestStoreStartup::init()
{
    // QTest runs this before each test function and each data row, so no row sees values saved by
    // another.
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
    // The start folder depends on the machine: the download folder if it exists, otherwise the
    // home folder. The test makes the same choice, so it works on both kinds of machine.
    const QString expected = QDir(downloads).exists() ? downloads : QDir::homePath();
    QCOMPARE(store.localURL().toLocalFile(), expected);
    // Starting up must not ask the user anything.
    QVERIFY(dialogs.asked.isEmpty());
}

void TestStoreStartup::restoresSitesSelectionAndFolder()
{
    const TestFolder folder;
    folder.folder(QStringLiteral("child"));
    // B is stored as selected because A, the first site, would be chosen even if the saved
    // selection were ignored.
    TestSettings::storeAll({site(QStringLiteral("A")), site(QStringLiteral("B"))}, QStringLiteral("B"),
                           folder.path());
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
    // Only the list is stored here, with no selected site, which leads to the fallback to the
    // first one.
    TestSettings::storeSites({site(QStringLiteral("A")), site(QStringLiteral("B"))});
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
    // The port becomes the text "22" where a number belongs. It is not converted; the list counts
    // as unreadable.
    wrongType.insert(QStringLiteral("port"), QStringLiteral("22"));
    // The first site is valid in these rows, so they show that one bad entry rejects the whole
    // list and that A is not kept alone.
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
    TestSettings::store(TestSettings::Key::sites, stored);
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QVERIFY(store.sites().isEmpty());
    QVERIFY(store.selectedSiteID().isEmpty());
    // The unreadable list is kept aside, and the user is told where.
    QCOMPARE(store.toast(), QStringLiteral("站点列表无法读取，已另存为 pelinor.sites.unreadable"));
    // The copy is compared byte for byte with what was stored, so nothing is lost or reformatted.
    QCOMPARE(TestSettings::stored(TestSettings::Key::unreadableSites).toByteArray(), stored);
    // The next save replaces the unreadable value with a valid list; the
    // copy stays.
    store.saveSites();
    // No site was loaded, so saving writes an empty array.
    QCOMPARE(TestSettings::stored(TestSettings::Key::sites).toByteArray(), QByteArray("[]"));
    QCOMPARE(TestSettings::stored(TestSettings::Key::unreadableSites).toByteArray(), stored);
}

void TestStoreStartup::saveWritesAllThreeKeys()
{
    TestSettings::storeSites({site(QStringLiteral("A"))});
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        store.setSelectedSiteID(QStringLiteral("A"));
        store.saveSites();
    }
    using TestSettings::Key;
    QCOMPARE(TestSettings::stored(Key::sites).toByteArray(),
             TestSettings::sitesJson({site(QStringLiteral("A"))}));
    QCOMPARE(TestSettings::stored(Key::selected).toString(), QStringLiteral("A"));
    // This test stores no local folder itself, so a value here must have been written by the Store
    // above.
    QVERIFY(!TestSettings::stored(Key::localRoot).toString().isEmpty());
    Store again(dialogs);
    QCOMPARE(again.sites(), QList<Site>{site(QStringLiteral("A"))});
}

void TestStoreStartup::saveWithoutSelectionRemovesKey()
{
    TestSettings::storeSites({site(QStringLiteral("A")), site(QStringLiteral("B"))});
    TestSettings::store(TestSettings::Key::selected, QStringLiteral("B"));
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        // An empty id means that no site is selected.
        store.setSelectedSiteID(QString());
        store.saveSites();
    }
    // An invalid value means that the key is absent, not that it holds an empty text. The next
    // start therefore falls back to the first site, A, and not to the B stored earlier.
    QVERIFY(!TestSettings::stored(TestSettings::Key::selected).isValid());
    Store again(dialogs);
    QCOMPARE(again.selectedSiteID(), QStringLiteral("A"));
}

void TestStoreStartup::selectingDoesNotSave()
{
    TestSettings::storeSites({site(QStringLiteral("A")), site(QStringLiteral("B"))});
    TestSettings::store(TestSettings::Key::selected, QStringLiteral("A"));
    ScriptedDialogs dialogs;
    {
        Store store(dialogs);
        // Changes the selection without calling saveSites. The next Store must still find A, so
        // neither the setter nor the destructor may write it.
        store.setSelectedSiteID(QStringLiteral("B"));
    }
    Store again(dialogs);
    QCOMPARE(again.selectedSiteID(), QStringLiteral("A"));
}

void TestStoreStartup::notifiesOnlyOnChange()
{
    ScriptedDialogs dialogs;
    Store store(dialogs);
    // Attached after construction, so the selection made at start-up is not counted. Each value is
    // set twice, and only the first call is a change.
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
    ManualClock clock;
    // Time passes only through advance(), so the limits below are exact to the millisecond and the
    // test does not wait.
    Store store(dialogs, {}, {}, clock);
    store.flash(QStringLiteral("第一"));
    QCOMPARE(store.toast(), QStringLiteral("第一"));
    clock.advance(1000); // the second toast must come while the first is shown
    QCOMPARE(store.toast(), QStringLiteral("第一"));
    store.flash(QStringLiteral("第二"));
    QCOMPARE(store.toast(), QStringLiteral("第二"));
    // The 2400 ms of the second toast count from this moment, not from the first flash.
    const qint64 second = clock.now();
    // The first call's timer (due at 2.4 s) must not clear the newer toast.
    clock.advance(1601);
    QVERIFY(clock.now() > 2600);
    QCOMPARE(store.toast(), QStringLiteral("第二"));
    // Moves to 2399 ms after the second flash. With that flash at 1000 and the clock at 2601, the
    // step is 1000 + 2399 - 2601 = 798, which leads to 3399.
    clock.advance(second + 2399 - clock.now());
    QCOMPARE(store.toast(), QStringLiteral("第二"));
    // The last millisecond completes the 2400, and the toast must be gone at exactly that point.
    clock.advance(1);
    QVERIFY(store.toast().isEmpty());
    QVERIFY(clock.now() - second >= 2400);
}

QTEST_GUILESS_MAIN(TestStoreStartup)
#include "tst_storestartup.moc"
