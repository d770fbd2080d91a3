/*
 * Toggles the log window with Ctrl+Shift+L from the main window and from inside the log, and
 * checks its text and scrolling. Lines are added to the store's log and read back from the
 * window's text view, with no refresh call in between. Showing and hiding are awaited, and where
 * the other window may be the active one, the target is activated before the key is sent.
 */
#include "WindowFixture.h"

#include "state/ActivityLog.h"
#include "ui/log/LogWindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>

// The log window: opened and closed from the menu's key, showing what the
// log holds and what it gains, selectable.
class TestLogWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSettings::isolate(); }
    void keyOpensAndClosesIt();
    void keyClosesItFromInside();
    void followsNewLinesAtTheBottomOnly();
};

void TestLogWindow::keyOpensAndClosesIt()
{
    WindowFixture f;
    // Added before the window is first shown, so the log must also present lines older than its
    // opening.
    f.store->log().add(QStringLiteral("连接 tester@127.0.0.1:22"));
    QVERIFY(f.show());
    LogWindow* log = f.window->logWindow();
    QVERIFY(!log->isVisible());
    QTest::keyClick(f.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(log->isVisible());
    QCOMPARE(log->windowTitle(), QStringLiteral("日志"));
    // Only the end is compared, because the view puts text of its own and two blanks before the
    // message.
    QVERIFY(log->view()->toPlainText().endsWith(QStringLiteral("  连接 tester@127.0.0.1:22")));
    QVERIFY(log->view()->isReadOnly());
    QVERIFY(log->view()->textInteractionFlags() & Qt::TextSelectableByMouse);
    log->view()->selectAll();
    QVERIFY(log->view()->textCursor().selectedText().contains(QStringLiteral("连接 tester@127.0.0.1:22")));

    // The log window may have become the active one when it opened, and a window shortcut needs
    // its own window active.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTest::keyClick(f.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!log->isVisible());
}

void TestLogWindow::keyClosesItFromInside()
{
    // Read in its own window, the log closes with the key that opened it.
    WindowFixture f;
    QVERIFY(f.show());
    LogWindow* log = f.window->logWindow();
    QTest::keyClick(f.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(log->isVisible());
    log->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(log));
    // Sent to the text view, the innermost widget, so the key must get past the view to whatever
    // closes the window.
    QTest::keyClick(log->view(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!log->isVisible());

    // And opens again from the main window.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTest::keyClick(f.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(log->isVisible());
}

void TestLogWindow::followsNewLinesAtTheBottomOnly()
{
    WindowFixture f;
    LogWindow* log = f.window->logWindow();
    log->show();
    // Far more lines than fit, so that there is something to scroll. Counting starts at 0, so the
    // last line is 199.
    for (int i = 0; i < 200; ++i)
        f.store->log().add(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = log->view()->verticalScrollBar();
    // Without this the next check would prove nothing: with no range, value and maximum are both
    // 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(log->view()->toPlainText().endsWith(QStringLiteral("line 199")));

    // Reading older lines: a new one does not pull the view down.
    bar->setValue(0);
    f.store->log().add(QStringLiteral("line 200"));
    // Taken together with the next line: the new text did arrive, yet the position stayed at the
    // top.
    QCOMPARE(bar->value(), 0);
    QVERIFY(log->view()->toPlainText().endsWith(QStringLiteral("line 200")));
}

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
