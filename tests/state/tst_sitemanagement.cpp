// Creating, editing, saving and removing sites through Store, checked in
// Store's fields, the settings file and the real keyring of the test session.
#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Keeps just the ids, in list order, so a test can check the order of sites without their other
// fields.
QStringList idsOf(const QList<Site>& sites)
{
    QStringList ids;
    for (const Site& site : sites)
        ids << site.id;
    return ids;
}

} // namespace

// Each test drives its own Store, while the settings file and the keyring are shared by the whole
// run. The two are reset apart: init() empties the settings, and cleanup() deletes passwords from
// the keyring by id. A test that saves a site without saveNew() has to add its id to m_createdIDs,
// or the password stays in the keyring.
class TestSiteManagement final : public QObject {
    Q_OBJECT

    ScriptedDialogs m_dialogs;
    // Ids of the drafts that went through saveNew(). cleanup() deletes their passwords and empties
    // the list.
    QStringList m_createdIDs;

    // Fills the editor as the sheet does and saves; returns the draft's id.
    QString saveNew(Store& store, const QString& name, const QString& password,
                    const QString& host = QStringLiteral("10.0.0.5"),
                    const QString& username = QStringLiteral("deploy"))
    {
        // This has to come before the two setters: beginNewSite() makes a fresh draft with a new
        // id and empties the draft password, so anything set earlier would be lost.
        store.beginNewSite();
        Site draft = store.draft();
        draft.name = name;
        draft.host = host;
        draft.username = username;
        store.setDraft(draft);
        store.setDraftPassword(password);
        store.saveDraft();
        // Recorded without asking whether the save was accepted, so cleanup() may also delete an
        // id that has no password.
        m_createdIDs << draft.id;
        return draft.id;
    }

    // Three saved sites, shown as C, B, A; each one's password is "pw-" and its name.
    QStringList saveThree(Store& store)
    {
        QStringList ids;
        // Store puts a new site first, so prepending keeps the ids parallel to store.sites().
        // After A, B and C the result is {C, B, A}: ids.at(1) is B, and its password is "pw-B".
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            ids.prepend(saveNew(store, name, QStringLiteral("pw-") + name));
        return ids;
    }

    // What the next start of the application would restore.
    std::pair<QList<Site>, QString> restored()
    {
        // A second Store built beside the one under test sees just what was written out. The pair
        // holds copies, so it outlives this Store.
        const Store next(m_dialogs);
        return {next.sites(), next.selectedSiteID()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, before any Store or settings object is made.
        TestSettings::isolate();
        // The process id keeps the probe entries of two runs in the same session apart.
        const QString probe = QStringLiteral("PROBE-") + QString::number(QCoreApplication::applicationPid());
        // The result is an error text, and an empty optional means success. When this check fails,
        // Qt Test runs none of the test functions, so a session without a keyring gives one clear
        // failure instead of many.
        const std::optional<QString> failure = KeychainStore::storePassword(QStringLiteral("p"), probe);
        QVERIFY2(!failure, qPrintable(QStringLiteral("no usable Secret Service (run the tests "
                                                     "through scripts/test.sh): ") +
                                      failure.value_or(QString())));
        KeychainStore::deletePassword(probe);
    }

    // Runs before each test function and each data row, so no row sees the sites of the row
    // before.
    void init() { TestSettings::clear(); }

    // Qt Test calls this after a failed test too, so passwords do not pile up in the keyring when
    // a check stops a test halfway.
    void cleanup()
    {
        for (const QString& id : std::as_const(m_createdIDs))
            KeychainStore::deletePassword(id);
        m_createdIDs.clear();
    }

    void newSitesComeFirst()
    {
        Store store(m_dialogs);
        // Set before the editor opens, to show that beginNewSite() drops a password left in the
        // field.
        store.setDraftPassword(QStringLiteral("left over"));
        store.beginNewSite();
        QVERIFY(store.showSiteEditor());
        QVERIFY(!store.editingExisting());
        QCOMPARE(store.draftPassword(), QString());
        const Site draft = store.draft();
        // Hexadecimal groups of 8-4-4-4-12 in upper case, without braces. A change of this format
        // breaks the test even if the ids stay unique.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(draft.id)
                    .hasMatch());
        // The id differs on each run, so it is taken from the draft itself. The outer parentheses
        // are needed because the preprocessor would otherwise split the braced list at its commas.
        QCOMPARE(draft,
                 (Site{draft.id, QStringLiteral("新站点"), QString(), 22, QString(), false, QString()}));

        const QString first = saveNew(store, QStringLiteral("一号"), QStringLiteral("密码一"));
        QVERIFY(!store.showSiteEditor());
        QCOMPARE(store.toast(), QStringLiteral("已保存 一号"));
        const QString second = saveNew(store, QStringLiteral("二号"), QStringLiteral("密码二"));
        QVERIFY(first != second);
        // The newer site goes in front and also becomes the selected one.
        QCOMPARE(idsOf(store.sites()), (QStringList{second, first}));
        QCOMPARE(store.selectedSiteID(), second);
        QCOMPARE(store.toast(), QStringLiteral("已保存 二号"));
        QCOMPARE(KeychainStore::password(first), QStringLiteral("密码一"));
        QCOMPARE(KeychainStore::password(second), QStringLiteral("密码二"));

        const auto [sites, selected] = restored();
        QCOMPARE(sites, store.sites());
        QCOMPARE(selected, second);
    }

    // Each row gives what is typed and the site expected in the list. The port is not typed
    // separately, so it is 22 unless the host text carries one.
    void savedCopyIsNormalisedAndNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("username");
        QTest::addColumn<Site>("saved"); // id filled in by the test

        // Takes UTF-8 text and leaves the id empty, because the id is known only after the save.
        // Members not set here keep their defaults and are compared as well.
        const auto saved = [](const char* name, const char* host, qint64 port, const char* user,
                              const char* path = "") {
            Site site;
            site.name = QString::fromUtf8(name);
            site.host = QString::fromUtf8(host);
            site.port = port;
            site.username = QString::fromUtf8(user);
            site.remotePath = QString::fromUtf8(path);
            return site;
        };
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("10.0.0.5")
                                    << QStringLiteral("deploy")
                                    << saved("deploy@10.0.0.5", "10.0.0.5", 22, "deploy");
        // The ideographic space U+3000 and the newline count as white space too.
        QTest::newRow("ideographic space and newline")
            << QStringLiteral("\u3000\n") << QStringLiteral("srv.example") << QStringLiteral("root")
            << saved("root@srv.example", "srv.example", 22, "root");
        QTest::newRow("whole address typed in host")
            << QString() << QStringLiteral(" SFTP://deploy@１０。０．０．５：２２２２/srv/www ") << QString()
            << saved("deploy@10.0.0.5", "10.0.0.5", 2222, "deploy", "/srv/www");
        // The user name is trimmed, but a name with visible text keeps its outer spaces.
        QTest::newRow("name kept as typed")
            << QStringLiteral("  生产 ") << QStringLiteral("10.0.0.5") << QStringLiteral(" deploy ")
            << saved("  生产 ", "10.0.0.5", 22, "deploy");
    }

    void savedCopyIsNormalisedAndNamed()
    {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, username);
        QFETCH(Site, saved);

        Store store(m_dialogs);
        const QString id = saveNew(store, name, QStringLiteral("pw"), host, username);
        saved.id = id;
        QCOMPARE(store.sites(), QList<Site>{saved});
        QCOMPARE(store.toast(), QStringLiteral("已保存 ") + saved.displayName());
        // The draft still shows what was typed.
        QCOMPARE(store.draft().host, host);
        QCOMPARE(store.draft().name, name);
        QCOMPARE(restored().first, QList<Site>{saved});
    }

    // The host is checked before the user name, so a draft that lacks both gets the message about
    // the host.
    void invalidDraftChangesNothing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("toast");
        const QString noHost = QStringLiteral("先填主机地址");
        const QString noUser = QStringLiteral("SFTP 需要用户名");
        QTest::newRow("empty host") << QString() << QStringLiteral("deploy") << noHost;
        QTest::newRow("host of white space")
            << QStringLiteral(" \u3000\n") << QStringLiteral("deploy") << noHost;
        // Nothing is left once the scheme is taken off, so this counts as an empty host.
        QTest::newRow("scheme only") << QStringLiteral("sftp://") << QStringLiteral("deploy") << noHost;
        QTest::newRow("neither: host first") << QString() << QString() << noHost;
        QTest::newRow("empty user name") << QStringLiteral("10.0.0.5") << QString() << noUser;
        QTest::newRow("user name of spaces") << QStringLiteral("10.0.0.5") << QStringLiteral("  ") << noUser;
        // The host is found behind the "@", so the complaint is about the empty user name.
        QTest::newRow("empty user part in host") << QStringLiteral("@10.0.0.5") << QString() << noUser;
    }

    void invalidDraftChangesNothing()
    {
        QFETCH(QString, host);
        QFETCH(QString, username);
        QFETCH(QString, toast);

        Store store(m_dialogs);
        const QStringList ids = saveThree(store);
        // Selects A while B is edited below, so a selection that moved to the edited site would be
        // noticed.
        store.setSelectedSiteID(ids.at(2));
        // Writes the selection out before the file text is taken, so that a difference at the end
        // comes from the refused save.
        store.saveSites();
        const QList<Site> sitesBefore = store.sites();
        const QString settingsBefore = TestSettings::settingsFileText();

        store.beginEditSite(store.sites().at(1));
        Site draft = store.draft();
        draft.host = host;
        draft.username = username;
        store.setDraft(draft);
        // A password that differs from the stored one, so the keyring check below would show a
        // write made before the draft was refused.
        store.setDraftPassword(QStringLiteral("changed"));
        store.saveDraft();

        QCOMPARE(store.toast(), toast);
        QVERIFY(store.showSiteEditor());
        // The editor stays open with the refused values, so the user can correct them.
        QCOMPARE(store.draft(), draft);
        QCOMPARE(store.sites(), sitesBefore);
        QCOMPARE(store.selectedSiteID(), ids.at(2));
        QCOMPARE(KeychainStore::password(ids.at(1)), QStringLiteral("pw-B"));
        QCOMPARE(TestSettings::settingsFileText(), settingsBefore);
    }

    void editKeepsPlaceAndIdAndReplacesPassword()
    {
        Store store(m_dialogs);
        const QStringList ids = saveThree(store);
        // A is selected first, so that the move of the selection to B on saving can be seen.
        store.setSelectedSiteID(ids.at(2));

        store.beginEditSite(store.sites().at(1));
        QVERIFY(store.showSiteEditor());
        QVERIFY(store.editingExisting());
        QCOMPARE(store.draft(), store.sites().at(1));
        QCOMPARE(store.draftPassword(), QStringLiteral("pw-B"));

        Site draft = store.draft();
        draft.name = QStringLiteral("改名");
        draft.port = 2200;
        store.setDraft(draft);
        store.setDraftPassword(QStringLiteral("新密码"));
        store.saveDraft();
        QCOMPARE(idsOf(store.sites()), ids);
        // The edited values need no trimming or splitting, so the saved site equals the draft
        // exactly.
        QCOMPARE(store.sites().at(1), draft);
        QCOMPARE(KeychainStore::password(ids.at(1)), QStringLiteral("新密码"));
        QCOMPARE(store.selectedSiteID(), ids.at(1));
        QCOMPARE(store.toast(), QStringLiteral("已保存 改名"));
        QVERIFY(!store.showSiteEditor());

        // An emptied password field replaces the stored password too.
        store.beginEditSite(store.sites().at(1));
        store.setDraftPassword(QString());
        store.saveDraft();
        // An empty and a null QString compare equal, so this accepts an entry with empty text as
        // well as no entry.
        QCOMPARE(KeychainStore::password(ids.at(1)), QString());
        QCOMPARE(KeychainStore::password(ids.at(0)), QStringLiteral("pw-C"));

        // A site whose password is missing opens with an empty one.
        store.beginEditSite(store.sites().at(0));
        // The field holds "pw-C" before the next site is opened, so the empty field below proves
        // that the old text was cleared and not carried over.
        QCOMPARE(store.draftPassword(), QStringLiteral("pw-C"));
        KeychainStore::deletePassword(ids.at(2));
        store.beginEditSite(store.sites().at(2));
        QCOMPARE(store.draftPassword(), QString());

        const auto [sites, selected] = restored();
        QCOMPARE(sites, store.sites());
        // B stays selected: opening the editor for C and A did not move the selection.
        QCOMPARE(selected, ids.at(1));
    }

    void savingAnEditedSiteThatWasRemovedAddsItFirst()
    {
        Store store(m_dialogs);
        const QStringList ids = saveThree(store);
        // The draft takes A and its password "pw-A" before the removal, which is why the save can
        // bring both back.
        store.beginEditSite(store.sites().at(2));
        store.removeSite(store.sites().at(2));
        QVERIFY(store.editingExisting());
        store.saveDraft();
        // A's id is no longer in the list, so the site is added in front and not at its old place:
        // C, B, A becomes A, C, B.
        QCOMPARE(idsOf(store.sites()), (QStringList{ids.at(2), ids.at(0), ids.at(1)}));
        QCOMPARE(KeychainStore::password(ids.at(2)), QStringLiteral("pw-A"));
    }

    void removeSite_data()
    {
        // Sites are shown as C, B, A (indexes 0, 1, 2); -1 means no selection.
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selectedBefore");
        // This index also refers to the list before the removal. In the first row C at 0 goes and
        // 1 is expected, which is B, by then the first site.
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("selected first site") << 0 << 0 << 1;
        QTest::newRow("selected middle site") << 1 << 1 << 0;
        QTest::newRow("unselected site") << 2 << 1 << 1;
        QTest::newRow("nothing selected") << 0 << -1 << -1;
    }

    void removeSite()
    {
        QFETCH(int, removed);
        QFETCH(int, selectedBefore);
        QFETCH(int, selectedAfter);

        Store store(m_dialogs);
        const QStringList ids = saveThree(store);
        // The -1 of the data row becomes an empty id, which is how Store expresses no selection.
        store.setSelectedSiteID(selectedBefore < 0 ? QString() : ids.at(selectedBefore));
        const QString toastBefore = store.toast();

        // Passed straight from the list, as the site list's context menu does.
        store.removeSite(store.sites().at(removed));

        QStringList remaining = ids;
        remaining.removeAt(removed);
        QCOMPARE(idsOf(store.sites()), remaining);
        QCOMPARE(store.selectedSiteID(), selectedAfter < 0 ? QString() : ids.at(selectedAfter));
        // A removal shows no message of its own, so the toast of the last save is still there.
        QCOMPARE(store.toast(), toastBefore);
        QCOMPARE(KeychainStore::password(ids.at(removed)), QString());
        // The other passwords must survive, which would fail if the wrong id were deleted.
        for (const QString& id : std::as_const(remaining))
            QVERIFY(!KeychainStore::password(id).isEmpty());

        const auto [sites, selected] = restored();
        QCOMPARE(sites, store.sites());
        // With nothing selected the next start selects the first site.
        QCOMPARE(selected, selectedAfter < 0 ? remaining.first() : ids.at(selectedAfter));
    }

    void removingLastSiteLeavesNoSelection()
    {
        Store store(m_dialogs);
        const QString id = saveNew(store, QStringLiteral("唯一"), QStringLiteral("pw"));
        store.removeSite(store.sites().first());
        QVERIFY(store.sites().isEmpty());
        QCOMPARE(store.selectedSiteID(), QString());
        // An invalid value means that the key is gone from the settings, not that it holds an
        // empty text.
        QVERIFY(!TestSettings::stored(TestSettings::Key::selected).isValid());
        QCOMPARE(KeychainStore::password(id), QString());
        const auto [sites, selected] = restored();
        QVERIFY(sites.isEmpty());
        QCOMPARE(selected, QString());
    }

    void passwordsNeverReachSettings()
    {
        // Plain ASCII, Chinese text and a replacement, so the search covers text that a file
        // format might escape as well as text it would write as it is.
        const QStringList passwords{QStringLiteral("ascii-Secret-4711"), QStringLiteral("中文口令"),
                                    QStringLiteral("replaced-Secret-0815")};
        Store store(m_dialogs);
        saveNew(store, QStringLiteral("一"), passwords.at(0));
        saveNew(store, QStringLiteral("二"), passwords.at(1));
        store.beginEditSite(store.sites().first());
        store.setDraftPassword(passwords.at(2));
        store.saveDraft();
        // Removes the site saved first, so the search also covers what a removal might leave
        // behind.
        store.removeSite(store.sites().last());
        // Shows that the password did reach the keyring. Without this the search could pass
        // because nothing had been saved.
        QCOMPARE(KeychainStore::password(store.sites().first().id), passwords.at(2));

        // Both the file as written and every value as read back.
        const QString fileText = TestSettings::settingsFileText();
        // Proves that the text searched is the file Store has written, since an empty text would
        // pass the checks below.
        QVERIFY(fileText.contains(store.sites().first().id));
        QSettings settings = TestSettings::settings();
        QStringList values;
        for (const QString& key : settings.allKeys())
            values << QString::fromUtf8(settings.value(key).toByteArray());
        for (const QString& password : passwords) {
            QVERIFY2(!fileText.contains(password), qPrintable(password));
            QVERIFY2(!values.join(QLatin1Char('\n')).contains(password), qPrintable(password));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSiteManagement)
#include "tst_sitemanagement.moc"
