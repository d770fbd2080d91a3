/*
 * Runs Store against a scratch folder on disk and checks what it lists, in which order, and where
 * navigation leads. Each test gets cleared settings, fresh scripted dialogs and a new folder from
 * init(). A test usually fills the folder first, then calls storeAt(), which saves the folder as
 * the start folder and builds the Store that lists it. Files changed after that show up only once
 * the Store lists again. Several tests also read the saved start folder back, because choosing a
 * folder saves it while moving about does not.
 */
#include "ScriptedDialogs.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "state/Store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Listing, ordering and navigating the local folder through Store.
class TestLocalBrowsing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void order_data();
    void order();
    void entriesCarrySizeAndDate();
    void missingFolderListsEmpty();
    void listingPrunesSelection();
    void upMovesToParentWithoutSaving();
    void upAtRootDoesNothing();
    void chooseFolderSavesAtOnce();
    void cancelledChooserChangesNothing();
    void openFolderAndFile();

private:
    std::unique_ptr<Store> storeAt(const QString& folder);

    std::unique_ptr<TestFolder> m_dir;
    // Store works on this very object, so a test may queue answers after storeAt() has built the
    // Store.
    ScriptedDialogs m_dialogs;
};

void TestLocalBrowsing::initTestCase()
{
    TestSettings::isolate();
}

void TestLocalBrowsing::init()
{
    TestSettings::clear();
    // Drops answers that an earlier test queued but did not use up.
    m_dialogs = ScriptedDialogs();
    m_dir = std::make_unique<TestFolder>();
}

void TestLocalBrowsing::cleanup()
{
    // order() changes the default locale of the whole process; without this, later tests would run
    // under the last row's locale.
    QLocale::setDefault(QLocale::system());
}

std::unique_ptr<Store> TestLocalBrowsing::storeAt(const QString& folder)
{
    // Has to be written before the Store is built, since the Store takes its first folder from
    // this setting.
    TestSettings::store(TestSettings::Key::localRoot, folder);
    return std::make_unique<Store>(m_dialogs);
}

void TestLocalBrowsing::order_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("listed");
    // A trailing slash makes order() create a folder instead of a file.
    const QStringList mixed{QStringLiteral("b/"),         QStringLiteral("A/"),
                            QStringLiteral("file10.txt"), QStringLiteral("File2.txt"),
                            QStringLiteral(".hidden"),    QStringLiteral(".dir/")};
    // Case is ignored, so A comes before b, and digits compare as numbers, so File2 comes before
    // file10. Both dot entries are left out.
    const QStringList mixedOrder{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("File2.txt"),
                                 QStringLiteral("file10.txt")};
    QTest::newRow("folders first, natural, hidden skipped") << QStringLiteral("en_US") << mixed << mixedOrder;
    // Comparing plain character codes would give X1, x10, x9 here.
    QTest::newRow("C locale still natural")
        << QStringLiteral("C")
        << QStringList{QStringLiteral("x10"), QStringLiteral("x9"), QStringLiteral("X1")}
        << QStringList{QStringLiteral("X1"), QStringLiteral("x9"), QStringLiteral("x10")};
    // Character by character, 报告10 would come before 报告2.
    QTest::newRow("chinese locale") << QStringLiteral("zh_CN")
                                    << QStringList{QStringLiteral("报告10.txt"), QStringLiteral("报告2.txt"),
                                                   QStringLiteral("报告1.txt")}
                                    << QStringList{QStringLiteral("报告1.txt"), QStringLiteral("报告2.txt"),
                                                   QStringLiteral("报告10.txt")};
}

void TestLocalBrowsing::order()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, created);
    // Set before the Store exists, so that its first listing is already sorted under this locale.
    QLocale::setDefault(QLocale(locale));
    for (const QString& name : created) {
        if (name.endsWith(QLatin1Char('/')))
            m_dir->folder(name);
        else
            m_dir->file(name);
    }
    const auto store = storeAt(m_dir->path());
    QStringList names;
    for (const LocalItem& item : store->localItems())
        names << item.name;
    QTEST(names, "listed");
}

void TestLocalBrowsing::entriesCarrySizeAndDate()
{
    const QString file = m_dir->file(QStringLiteral("data.bin"), QByteArray(1536, 'x'));
    const QString folder = m_dir->folder(QStringLiteral("sub/"));
    // The 10 bytes inside must neither show up as a third entry nor count towards the folder's
    // size, which stays 0.
    m_dir->file(QStringLiteral("sub/inner"), QByteArray(10, 'y'));
    const auto store = storeAt(m_dir->path());
    // Stops the test here on a wrong count, before at(0) and at(1) could run past the end.
    QCOMPARE(store->localItems().size(), 2);
    const LocalItem& dir = store->localItems().at(0);
    const LocalItem& data = store->localItems().at(1);
    QVERIFY(dir.isDir);
    QCOMPARE(dir.id(), folder);
    QCOMPARE(dir.size, 0);
    QVERIFY(!data.isDir);
    QCOMPARE(data.id(), file);
    QCOMPARE(data.url(), QUrl::fromLocalFile(file));
    QCOMPARE(data.size, 1536);
    QVERIFY(data.modified.has_value());
    // Ten minutes of tolerance either way; the check is that the date is the file's own recent
    // one, not an exact time.
    QVERIFY(qAbs(data.modified->secsTo(QDateTime::currentDateTime())) < 600);
}

void TestLocalBrowsing::missingFolderListsEmpty()
{
    const QString folder = m_dir->folder(QStringLiteral("gone/"));
    const QString file = m_dir->file(QStringLiteral("gone/f"));
    const auto store = storeAt(folder);
    store->setLocalSelection({file});
    // The folder goes only after the Store has listed it, so the refresh meets a path that was
    // valid a moment ago.
    QVERIFY(QDir(folder).removeRecursively());
    store->refreshLocal();
    QVERIFY(store->localItems().isEmpty());
    QVERIFY(store->localSelection().isEmpty());
    // A vanished folder counts as an empty one: the status still speaks of the connection alone
    // and no toast appears.
    QCOMPARE(store->status(), QStringLiteral("未连接"));
    QVERIFY(store->toast().isEmpty());
}

void TestLocalBrowsing::listingPrunesSelection()
{
    const QString kept = m_dir->file(QStringLiteral("kept"));
    const QString removed = m_dir->file(QStringLiteral("removed"));
    const auto store = storeAt(m_dir->path());
    store->setLocalSelection({kept, removed, QStringLiteral("/never/listed")});
    QVERIFY(QFile::remove(removed));
    // Of the three paths, one is still on disk, one has just been deleted and one was never in
    // this folder; only the first survives the new listing.
    store->refreshLocal();
    QCOMPARE(store->localSelection(), QSet<QString>{kept});
}

void TestLocalBrowsing::upMovesToParentWithoutSaving()
{
    const QString child = m_dir->folder(QStringLiteral("child/"));
    const auto store = storeAt(child);
    store->localUp();
    QCOMPARE(store->localURL().toLocalFile(), QDir::cleanPath(m_dir->path()));
    QCOMPARE(store->localItems().size(), 1);
    // The folder left is selected in its parent.
    QCOMPARE(store->localSelection(), QSet<QString>{QDir::cleanPath(child)});
    // The setting still names the folder the Store started in, although the Store now shows its
    // parent.
    QCOMPARE(TestSettings::stored(TestSettings::Key::localRoot).toString(), child);
}

void TestLocalBrowsing::upAtRootDoesNothing()
{
    const auto store = storeAt(QStringLiteral("/"));
    // Attached after the first listing, so the counts below cover localUp() alone.
    QSignalSpy listed(store.get(), &Store::localItemsChanged);
    QSignalSpy moved(store.get(), &Store::localURLChanged);
    store->localUp();
    QCOMPARE(store->localURL().toLocalFile(), QStringLiteral("/"));
    QCOMPARE(listed.count(), 0);
    QCOMPARE(moved.count(), 0);
}

void TestLocalBrowsing::chooseFolderSavesAtOnce()
{
    const QString chosen = m_dir->folder(QStringLiteral("chosen/"));
    m_dir->file(QStringLiteral("chosen/file"));
    const auto store = storeAt(m_dir->path());
    // The chooser's answer must be waiting before chooseLocalRoot() asks for it.
    m_dialogs.folders.push_back(chosen);
    store->chooseLocalRoot();
    QCOMPARE(store->localURL().toLocalFile(), chosen);
    QCOMPARE(store->localItems().size(), 1);
    QCOMPARE(TestSettings::stored(TestSettings::Key::localRoot).toString(), chosen);
}

void TestLocalBrowsing::cancelledChooserChangesNothing()
{
    // This test needs no saved folder at all, so it builds its Store directly instead of through
    // storeAt(), which would write one.
    TestSettings::clear();
    ScriptedDialogs dialogs;
    Store store(dialogs);
    const QUrl before = store.localURL();
    // An empty optional stands for a chooser closed without a choice.
    dialogs.folders.push_back(std::nullopt);
    store.chooseLocalRoot();
    QCOMPARE(store.localURL(), before);
    // An invalid value means the key was never written, neither by the cancelled choice nor by
    // building the Store.
    QVERIFY(!TestSettings::stored(TestSettings::Key::localRoot).isValid());
}

void TestLocalBrowsing::openFolderAndFile()
{
    const QString sub = m_dir->folder(QStringLiteral("sub/"));
    m_dir->file(QStringLiteral("file"));
    const auto store = storeAt(m_dir->path());
    // Folders are listed first, so the file is at 1 and sub at 0. The item is copied, so it does
    // not depend on the Store's list staying as it is.
    const LocalItem file = store->localItems().at(1);
    store->openLocal(file);
    QCOMPARE(store->localURL().toLocalFile(), QDir::cleanPath(m_dir->path()));
    store->openLocal(store->localItems().at(0));
    QCOMPARE(store->localURL().toLocalFile(), sub);
    QVERIFY(store->localItems().isEmpty());
    // Entering a folder, like going up, leaves the saved start folder alone.
    QCOMPARE(TestSettings::stored(TestSettings::Key::localRoot).toString(), m_dir->path());
}

QTEST_GUILESS_MAIN(TestLocalBrowsing)
#include "tst_localbrowsing.moc"
