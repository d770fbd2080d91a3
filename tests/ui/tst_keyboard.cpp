/*
 * Sends key and mouse events to a shown main window and checks what follows in the store, in the
 * dialogs the fixture records and in the focus widget. Each test builds its own WindowFixture. The
 * keyboard tests wait until the wanted widget has the focus before they send a key, and answers to
 * dialogs are queued before the key that asks for them. keyMap takes one row of keyMap_data at a
 * time and uses its Command to choose both the starting state and the checks; the other tests walk
 * through longer sequences.
 */
#include "PrivateTrash.h"
#include "WindowFixture.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Theme.h"
#include "ui/window/BrowserView.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>

// The window by keyboard alone: which command each key runs in which pane,
// and the order Tab takes through the controls.
class TestKeyboard final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keyMap_data();
    void keyMap();
    void typedPath();
    void localFileCommands();
    void homeAndEndGoToRows();
    void tabOrder();
    void siteDoubleClickConnects();
};

namespace {

// Fixed, so that tabOrder can hand it to the fixture and siteDoubleClickConnects can compare it
// with the selected site.
const QString siteA = QStringLiteral("AAAAAAAA-0000-0000-0000-00000000000A");

// Where the key is sent. localRefresh stands for the case where the focus is inside the local pane
// but not in its table.
enum class Focus { localTable, localRefresh, remoteTable };
// The outcome a row expects. Each value has its own case in keyMap's switch, so a new value needs
// a case there and perhaps a place in the relists condition.
enum class Command {
    none,
    openedSub,
    wentUp,
    relisted,
    renameAsked,
    trashAsked,
    pathField,
    hiddenShown,
    remoteHidden
};

// Finds the table by type among all descendants. It answers null when there is none, and callers
// use the result unchecked, so the pane must hold a table.
EntryTable* tableIn(QWidget* pane)
{
    return pane->findChild<EntryTable*>();
}

} // namespace

// The enums are columns of the test data, and QTest keeps those by metatype. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Focus)
Q_DECLARE_METATYPE(Command)

void TestKeyboard::initTestCase()
{
    // Runs once before the first test, so both calls are in effect by the time a fixture builds
    // its window.
    TestSettings::isolate();
    Theme::apply(*qApp);
}

void TestKeyboard::keyMap_data()
{
    // The column names and types must match the QFETCH lines in keyMap. Key and modifiers travel
    // as int and are cast back for keyClick.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Focus>("focus");
    QTest::addColumn<Command>("expected");
    const int none = Qt::NoModifier;
    QTest::newRow("Return opens the folder")
        << int(Qt::Key_Return) << none << Focus::localTable << Command::openedSub;
    // The Enter key of the number pad has its own key code and arrives with KeypadModifier, so a
    // binding for Return alone would miss it.
    QTest::newRow("Enter opens the folder")
        << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << Focus::localTable << Command::openedSub;
    QTest::newRow("Backspace goes up")
        << int(Qt::Key_Backspace) << none << Focus::localTable << Command::wentUp;
    QTest::newRow("Alt+Up goes up") << int(Qt::Key_Up) << int(Qt::AltModifier) << Focus::localTable
                                    << Command::wentUp;
    // With a button focused the table does not see the key, so this passes only if the command
    // belongs to the whole pane.
    QTest::newRow("Backspace on a pane button")
        << int(Qt::Key_Backspace) << none << Focus::localRefresh << Command::wentUp;
    QTest::newRow("F5 relists") << int(Qt::Key_F5) << none << Focus::localTable << Command::relisted;
    QTest::newRow("F5 on a pane button")
        << int(Qt::Key_F5) << none << Focus::localRefresh << Command::relisted;
    QTest::newRow("F2 renames") << int(Qt::Key_F2) << none << Focus::localTable << Command::renameAsked;
    QTest::newRow("Delete trashes") << int(Qt::Key_Delete) << none << Focus::localTable
                                    << Command::trashAsked;
    QTest::newRow("Ctrl+L edits the path")
        << int(Qt::Key_L) << int(Qt::ControlModifier) << Focus::localTable << Command::pathField;
    QTest::newRow("Ctrl+H shows hidden files")
        << int(Qt::Key_H) << int(Qt::ControlModifier) << Focus::localTable << Command::hiddenShown;
    QTest::newRow("Ctrl+H on a pane button")
        << int(Qt::Key_H) << int(Qt::ControlModifier) << Focus::localRefresh << Command::hiddenShown;
    // Ctrl+H acts on the pane with the focus only.
    QTest::newRow("Ctrl+H in the remote pane")
        << int(Qt::Key_H) << int(Qt::ControlModifier) << Focus::remoteTable << Command::remoteHidden;
    // The remote pane's keys leave the local pane alone.
    QTest::newRow("Backspace in the remote pane")
        << int(Qt::Key_Backspace) << none << Focus::remoteTable << Command::none;
    // a.txt is selected in the local pane during this row, so a Delete that leaked over there
    // would ask about it and fail the check for no dialogs.
    QTest::newRow("Delete in the remote pane")
        << int(Qt::Key_Delete) << none << Focus::remoteTable << Command::none;
    QTest::newRow("F2 in the remote pane") << int(Qt::Key_F2) << none << Focus::remoteTable << Command::none;
}

void TestKeyboard::keyMap()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Focus, focus);
    QFETCH(Command, expected);

    WindowFixture f;
    const QString sub = f.path(QStringLiteral("sub"));
    // The parent of "sub" is the fixture's own folder, the place that going up from "sub" has to
    // reach.
    const QString root = QFileInfo(sub).absolutePath();
    const QString a = f.path(QStringLiteral("a.txt"));
    // On disk before the key is pressed, so when F5 lists the folder again and this file is still
    // missing, the hidden-files setting has kept it out.
    QFile hidden(f.path(QStringLiteral(".hidden")));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // Up needs a folder to leave: start in "sub", except for Return.
    const bool startInSub = expected == Command::wentUp;
    // Rows that do not go up stay in the fixture's folder with a.txt selected, which gives F2 and
    // Delete something to act on.
    if (startInSub)
        f.store->openLocalPath(sub);
    else
        f.store->setLocalSelection({a});
    QVERIFY(f.show());

    auto* local = f.window->findChild<LocalPane*>();
    auto* remote = f.window->findChild<RemotePane*>();
    EntryTable* table = tableIn(local);
    // Return opens the current row, so the cursor has to be moved to "sub"; the selection made
    // above is on a.txt.
    if (expected == Command::openedSub)
        table->setCurrentIndex(table->model()->index(rowOf(table, sub), 0));
    // The casts bring tables and button to one pointer type, which the conditional expression
    // needs.
    QWidget* target = focus == Focus::localTable    ? static_cast<QWidget*>(table)
                      : focus == Focus::remoteTable ? static_cast<QWidget*>(tableIn(remote))
                                                    : barButton(local, QStringLiteral("刷新"));
    target->setFocus(Qt::TabFocusReason);
    // The window system may grant the focus a moment later, and which command a key runs depends
    // on it, so wait rather than check once.
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Taken before the key: it is the folder that must be unchanged for the remote rows and the
    // text that the path field must open with.
    const QString before = f.store->localURL().toLocalFile();
    // Made after the listing: only a new listing shows it.
    QFile later(f.path(QStringLiteral("later.txt")));
    QVERIFY(later.open(QIODevice::WriteOnly));
    later.close();
    // Queued for every row, whichever dialog it expects: nullopt cancels a name prompt and false
    // declines a confirmation. The question is still recorded, while the files stay as they are.
    f.dialogs.prompts.push_back(std::nullopt);
    f.dialogs.confirms.push_back(false);

    // The event is handled before keyClick returns, and the checks below do not wait. A command
    // that became asynchronous would need QTRY_ checks here.
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Looks in the store's listing, not on the disk, and reads it anew at each call, so it tells
    // what the pane knows after the key.
    const auto listed = [&f](const QString& name) {
        const QList<LocalItem>& items = f.store->localItems();
        return std::any_of(items.begin(), items.end(),
                           [&](const LocalItem& item) { return item.name == name; });
    };
    const QLineEdit* field = local->findChild<FilePane*>()->pathField();
    switch (expected) {
    case Command::openedSub:
        QCOMPARE(f.store->localURL().toLocalFile(), sub);
        break;
    case Command::wentUp:
        QCOMPARE(f.store->localURL().toLocalFile(), root);
        break;
    case Command::relisted:
        QVERIFY(listed(QStringLiteral("later.txt")));
        break;
    // Comparing the whole list shows two things at once: the prompt was about the selected a.txt,
    // and no second dialog came up.
    case Command::renameAsked:
        QCOMPARE(f.dialogs.asked, QStringList{QStringLiteral("重命名|新名称|a.txt")});
        break;
    case Command::trashAsked:
        QCOMPARE(f.dialogs.asked, QStringList{QStringLiteral("把 a.txt 移到回收站？")});
        QCOMPARE(f.dialogs.confirmActions, QStringList{QStringLiteral("移到回收站")});
        QVERIFY(QFile::exists(a)); // the answer was no
        break;
    // Ctrl+L has to do three things: show the field, fill it with the current folder and move the
    // focus into it.
    case Command::pathField:
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), before);
        QCOMPARE(QApplication::focusWidget(), field);
        break;
    // Local hidden files start switched off and remote ones switched on. One press in the local
    // pane turns its action on and must leave the remote one checked.
    case Command::hiddenShown:
        QVERIFY(listed(QStringLiteral(".hidden")));
        QVERIFY(f.window->localHiddenAction()->isChecked());
        QVERIFY(f.window->remoteHiddenAction()->isChecked());
        break;
    // Here the same key turns the remote setting from on to off, while the local action stays
    // unchecked and the local folder is not touched.
    case Command::remoteHidden:
        QVERIFY(!f.store->remoteHiddenShown());
        QVERIFY(!f.window->remoteHiddenAction()->isChecked());
        QVERIFY(!f.window->localHiddenAction()->isChecked());
        QCOMPARE(f.store->localURL().toLocalFile(), before);
        break;
    // Going up would change the folder, and a rename or delete would leave a question in asked;
    // neither may happen.
    case Command::none:
        QCOMPARE(f.store->localURL().toLocalFile(), before);
        QVERIFY(f.dialogs.asked.isEmpty());
        break;
    }
    // Only the commands that list the folder again show the file made after
    // the first listing, and only Ctrl+H the hidden one.
    const bool relists =
        expected == Command::relisted || expected == Command::hiddenShown || expected == Command::wentUp;
    // Going up counts as a new listing because it reads the folder that holds later.txt. Opening
    // "sub" reads a folder too, but one without that file, so the answer there is no.
    QCOMPARE(listed(QStringLiteral("later.txt")), relists);
    QCOMPARE(listed(QStringLiteral(".hidden")), expected == Command::hiddenShown);
}

void TestKeyboard::typedPath()
{
    WindowFixture f;
    const QString root = QFileInfo(f.path(QStringLiteral("sub"))).absolutePath();
    QVERIFY(f.show());
    auto* local = f.window->findChild<LocalPane*>();
    auto* pane = local->findChild<FilePane*>();
    EntryTable* table = tableIn(local);
    table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), table);

    // A typed folder opens; the path shows again and the table has the focus.
    QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
    // The pane keeps one path field and shows or hides it, so this pointer serves all three rounds
    // below.
    QLineEdit* field = pane->pathField();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The field opens with the current path in it. The typed path must replace that text; appended
    // to it, the two would name no folder.
    QTest::keyClicks(field, f.path(QStringLiteral("sub")));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.store->localURL().toLocalFile(), f.path(QStringLiteral("sub")));
    QVERIFY(!field->isVisible());
    // The next round sends Ctrl+L to the table again, which relies on the focus having come back
    // to it.
    QCOMPARE(QApplication::focusWidget(), table);

    // A relative name opens from the current folder; Escape gives up.
    f.store->localUp();
    QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("sub"));
    // "sub" exists in this folder, so an unchanged location means that Escape dropped the text
    // rather than that the name failed to resolve.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QCOMPARE(f.store->localURL().toLocalFile(), root);

    // Something that is no folder: the toast says so, the folder stays.
    QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
    // a.txt exists but is a file, so a check for mere existence would not be enough. The toast
    // repeats the name as typed, not the full path.
    QTest::keyClicks(field, QStringLiteral("a.txt"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.store->toast(), QStringLiteral("没有这个文件夹：a.txt"));
    QCOMPARE(f.store->localURL().toLocalFile(), root);
}

void TestKeyboard::localFileCommands()
{
    // New folder, rename (F2) and delete to the trash (Delete) in the local pane.
    const PrivateTrash trash;
    // Declared after the trash on purpose: locals are destroyed in reverse order, so the private
    // trash is there before the window and outlives it.
    WindowFixture f;
    QVERIFY(f.show());
    // The answer has a blank at both ends, and the folder is looked for without them, so the name
    // has to be trimmed before the folder is made.
    f.dialogs.prompts.push_back(QStringLiteral(" 新文件夹 "));
    f.store->makeLocalFolder();
    QVERIFY(QFileInfo(f.path(QStringLiteral("新文件夹"))).isDir());

    EntryTable* table = tableIn(f.window->findChild<LocalPane*>());
    table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    f.store->setLocalSelection({f.path(QStringLiteral("a.txt"))});
    f.dialogs.prompts.push_back(QStringLiteral("c.txt"));
    QTest::keyClick(table, Qt::Key_F2);
    // The old name has to be gone as well as the new one present; otherwise a copy would pass for
    // a rename.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("a.txt"))));
    QVERIFY(QFile::exists(f.path(QStringLiteral("c.txt"))));

    // A name that is taken is refused, and nothing is overwritten.
    f.store->setLocalSelection({f.path(QStringLiteral("c.txt"))});
    // b.txt is already in the fixture's folder, which makes this name a taken one.
    f.dialogs.prompts.push_back(QStringLiteral("b.txt"));
    QTest::keyClick(table, Qt::Key_F2);
    QCOMPARE(f.store->toast(), QStringLiteral("无法重命名 c.txt"));
    QVERIFY(QFile::exists(f.path(QStringLiteral("c.txt"))));

    f.store->setLocalSelection({f.path(QStringLiteral("c.txt")), f.path(QStringLiteral("b.txt"))});
    f.dialogs.confirms.push_back(true);
    QTest::keyClick(table, Qt::Key_Delete);
    // The list also holds the questions asked by the earlier steps, hence last(). For two entries
    // the question gives their number, where a single one is named.
    QCOMPARE(f.dialogs.asked.last(), QStringLiteral("把 2 项 移到回收站？"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("b.txt"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("c.txt"))));
    // The selection is a set and has no order, so this comparison relies on names() giving the
    // names in a fixed one.
    QCOMPARE(trash.names(), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    // Three entries at the start and the new folder make four, the rename keeps that number, and
    // trashing two leaves two. The store must have updated its listing by itself, as no F5 was
    // sent.
    QCOMPARE(f.store->localItems().size(), 2); // "sub" and "新文件夹"
}

void TestKeyboard::homeAndEndGoToRows()
{
    // Home and End go to the first and the last row, from any column;
    // with Shift they take the rows between.
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = tableIn(f.window->findChild<LocalPane*>());
    const QString sub = f.path(QStringLiteral("sub"));
    const QString a = f.path(QStringLiteral("a.txt"));
    const QString b = f.path(QStringLiteral("b.txt"));
    table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    // Column 2 is the date. Starting there catches a Home that merely moves along the row: the
    // selection would then still be a.txt.
    const QModelIndex dateOfA = table->model()->index(rowOf(table, a), 2);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(dateOfA).center());
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});

    QTest::keyClick(table, Qt::Key_Home);
    QCOMPARE(f.store->localSelection(), QSet<QString>{sub});
    // The current row has to move along with the selection, because the next key starts from the
    // current row.
    QCOMPARE(table->currentIndex().row(), 0);
    // Delete after Home asks about the first row.
    f.dialogs.confirms.push_back(false);
    QTest::keyClick(table, Qt::Key_Delete);
    // Declined, so "sub" is still there for the range selected at the end.
    QCOMPARE(f.dialogs.asked, QStringList{QStringLiteral("把 sub 移到回收站？")});

    QTest::keyClick(table, Qt::Key_End);
    QCOMPARE(f.store->localSelection(), QSet<QString>{b});
    QCOMPARE(table->currentIndex().row(), table->model()->rowCount() - 1);
    // The range is anchored where End left the cursor. From row 2 back to row 0 it takes b.txt,
    // a.txt and "sub".
    QTest::keyClick(table, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(f.store->localSelection(), (QSet<QString>{sub, a, b}));
}

void TestKeyboard::tabOrder()
{
    WindowFixture f({testSite(siteA, QStringLiteral("家里"))}, siteA);
    QVERIFY(f.show());
    auto* sites = f.window->findChild<SiteList*>();
    auto* local = f.window->findChild<LocalPane*>();
    auto* remote = f.window->findChild<RemotePane*>();
    // Reading order; disabled and hidden buttons ("上传", "断开", the remote
    // commands while not connected) are passed over.
    const QList<QWidget*> expected{sites->list(),
                                   barButton(sites, QStringLiteral("添加站点")),
                                   barButton(local, QStringLiteral("上级")),
                                   barButton(local, QStringLiteral("刷新")),
                                   barButton(local, QStringLiteral("选择目录")),
                                   tableIn(local),
                                   barButton(remote, QStringLiteral("上级")),
                                   barButton(remote, QStringLiteral("刷新")),
                                   barButton(remote, QStringLiteral("连接")),
                                   tableIn(remote),
                                   sites->list()};
    sites->list()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), expected.first());
    // The list has 11 entries and its last repeats the first, so ten Tab presses, for i from 1 to
    // 10, go once round and prove that the circle closes.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Sent to whatever has the focus now. A wrong step ends the test at the check below, so
        // later presses cannot start from a wrong widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == expected.at(i),
                 qPrintable(
                     QStringLiteral("step %1: %2")
                         .arg(i)
                         .arg(QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()))));
    }
    // Shift+Tab walks back, out of a table too.
    for (qsizetype i = expected.size() - 2; i >= 0; --i) {
        // Qt delivers Shift+Tab as Key_Backtab. The focus is at index 10, the site list, so the
        // first step back must reach index 9, the remote table.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(QApplication::focusWidget() == expected.at(i),
                 qPrintable(QStringLiteral("back to %1").arg(i)));
    }
}

void TestKeyboard::siteDoubleClickConnects()
{
    // Nothing listens on the site's port: the attempt fails, but it was made.
    WindowFixture f({testSite(siteA, QStringLiteral("家里"), QStringLiteral("127.0.0.1"), 1)});
    QVERIFY(f.show());
    QListView* list = f.window->findChild<SiteList*>()->list();
    // In viewport coordinates; the click below goes to the window's native handle, so the point
    // has to be mapped to the window first.
    const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
    // Through the window, as the platform delivers it.
    QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, {},
                       list->viewport()->mapTo(f.window.get(), at));
    // The fixture was given no site to select, so the double click has to select the row as well
    // as connect.
    QCOMPARE(f.store->selectedSiteID(), siteA);
    // A refused connection on the local host can be over before this line runs. Either the attempt
    // is still busy or it has already replaced the "未连接" status.
    QVERIFY(f.store->busy() || !f.store->status().startsWith(QStringLiteral("未连接")));
    // Waits for the attempt to end, for at most 30 seconds, so that the fixture is not torn down
    // in the middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
    QVERIFY(!f.store->connected());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
