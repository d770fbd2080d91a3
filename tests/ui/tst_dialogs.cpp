/*
 * Drives the real modal dialogs of ModalDialogs and checks both what they show and what they
 * return. A dialog call blocks until the dialog closes, so a test first arms whenShown with a
 * lambda, then makes the call; the lambda runs inside the dialog's own event loop, records what it
 * sees into the test's locals and ends the dialog with a click or key. After the call returns, the
 * test compares the answer and the recorded values. Widgets are found by caption, type or object
 * name, so the captions in the expectations are also how the buttons are reached.
 */
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/PermissionBoxes.h"
#include "ui/dialogs/PropertiesDialog.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

// The real dialogs behind Store's questions, answered as a user would.
class TestDialogs final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots by name: initTestCase once before the tests, and a slot ending in
    // _data just before its namesake, which then runs once per row of the table. QFETCH looks
    // columns up by name and type, so a renamed column must change in both slots.
    void initTestCase();
    void prompt_data();
    void prompt();
    void confirm_data();
    void confirm();
    void chooseFolder();
    void trustHostKey_data();
    void trustHostKey();
    void loginSecrets_data();
    void loginSecrets();
    void resolveConflict_data();
    void resolveConflict();
    void resolveEditConflict_data();
    void resolveEditConflict();
    void propertiesShowTheEntry();
    void permissionsInStep_data();
    void permissionsInStep();
    void folderModesInside();
};

namespace {

// Runs act on the next modal dialog as soon as it is shown.
void whenShown(std::function<void(QWidget*)> act)
{
    // Must be called before the blocking dialog call, as nothing after that call runs until the
    // dialog has closed. Captures by reference stay valid because the test is still inside that
    // call when act runs. The timer belongs to qApp and serves one dialog only, so a second dialog
    // needs a second whenShown.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, act = std::move(act)] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A tick that finds no visible modal dialog does nothing, and the next one, 10 ms later,
        // looks again.
        if (!dialog || !dialog->isVisible())
            return;
        // Deletion is deferred because the timer is still delivering its own timeout signal here.
        poll->deleteLater();
        // Stopped before act runs: act may process events itself, as the wait for focus in
        // prompt() does, and a running timer would then start act a second time on the same
        // dialog.
        poll->stop();
        act(dialog);
    });
    poll->start(10);
}

// Searches all descendants of the dialog, not just direct children, and returns the first button
// whose text equals the argument exactly, or nullptr when there is none. Part of a caption does
// not match: "保留两者" would not find "保留两者（重命名）".
QAbstractButton* button(const QWidget* dialog, const QString& text)
{
    const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Presses the button titled press, or the Escape key for "Escape".
void pressIn(QWidget* dialog, const QString& press)
{
    // The key goes to the dialog itself rather than to a child. Any other value must be the exact
    // caption of a button that exists, since the result of button() is used without a check.
    if (press == QStringLiteral("Escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        button(dialog, press)->click();
}

// Joins the text of the labels only, each followed by a newline. Button captions, check box
// captions, field contents and the window title are not in it, so tests that need those read them
// separately.
QString allText(const QWidget* dialog)
{
    QString text;
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    for (const QLabel* label : labels)
        text += label->text() + QLatin1Char('\n');
    return text;
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, hence the gap between the
// two unnamed namespaces. It lets these types travel through QVariant as test data columns.
Q_DECLARE_METATYPE(ConflictAction)
Q_DECLARE_METATYPE(EditConflictAnswer)
Q_DECLARE_METATYPE(std::optional<quint32>)

namespace {

// A remote plain file with fixed details; only the mode varies, and an empty optional stands for a
// mode that is not known. Tests compare against these literals, for example 2048 bytes shown as
// "2.0 KB（2048 字节）", so changing a value here changes their expectations too.
EntryProperties fileProperties(std::optional<quint32> mode)
{
    EntryProperties entry;
    entry.name = QStringLiteral("报告.txt");
    entry.path = QStringLiteral("/srv/报告.txt");
    entry.remote = true;
    entry.size = 2048;
    entry.owner = QStringLiteral("alice");
    entry.group = QStringLiteral("1001");
    entry.permissions = mode;
    return entry;
}

} // namespace

void TestDialogs::initTestCase()
{
    // Applied before any dialog is built, so the sizes checked later, such as the 260 by 24 field,
    // are those under the theme.
    Theme::apply(*qApp);
}

void TestDialogs::prompt_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("answer");
    // The spaces around the name are expected back unchanged: the prompt must not trim what was
    // typed.
    QTest::newRow("确定") << QStringLiteral("确定") << QStringLiteral(" 新名字 ")
                          << std::optional<QString>(QStringLiteral(" 新名字 "));
    // Something is typed in the cancelling rows as well, to show that cancelling gives an empty
    // optional and not the text or an empty string.
    QTest::newRow("取消") << QStringLiteral("取消") << QStringLiteral("x") << std::optional<QString>();
    QTest::newRow("Return") << QStringLiteral("Return") << QStringLiteral("y")
                            << std::optional<QString>(QStringLiteral("y"));
    QTest::newRow("Escape") << QStringLiteral("Escape") << QStringLiteral("z") << std::optional<QString>();
}

void TestDialogs::prompt()
{
    QFETCH(QString, press);
    QFETCH(QString, typed);
    QFETCH(std::optional<QString>, answer);
    ModalDialogs dialogs;
    QString shown;
    bool inField = false;
    QString selected;
    whenShown([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        // Read before anything is typed. The one label gives "重命名" and a newline, then come the
        // placeholder "新名称", the separator and the initial "a.txt", which makes the string
        // compared at the end.
        shown = allText(dialog) + field->placeholderText() + QLatin1Char('|') + field->text();
        // Focus can arrive a little after the dialog becomes visible, so this processes events
        // until the field has it or the wait times out, leaving inField false.
        inField = QTest::qWaitFor([field] { return QApplication::focusWidget() == field; });
        // Must come before setText, which drops the selection.
        selected = field->selectedText();
        QCOMPARE(field->size(), QSize(260, 24));
        QVERIFY(button(dialog, QStringLiteral("确定")) && button(dialog, QStringLiteral("取消")));
        field->setText(typed);
        // The keys are sent to the field, where a user's typing would land, so these rows also
        // cover that Return and Escape pressed there reach the dialog and end it.
        if (press == QStringLiteral("Return"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (press == QStringLiteral("Escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else
            button(dialog, press)->click();
    });
    // The recorded values can be compared only after this call, because the lambda fills them
    // while it blocks.
    QCOMPARE(dialogs.prompt(QStringLiteral("重命名"), QStringLiteral("新名称"), QStringLiteral("a.txt")),
             answer);
    QCOMPARE(shown, QStringLiteral("重命名\n新名称|a.txt"));
    // The initial text is selected whole: typing replaces it.
    QVERIFY(inField);
    QCOMPARE(selected, QStringLiteral("a.txt"));
}

void TestDialogs::confirm_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    const QString remove = QStringLiteral("删除 a.txt？");
    const QString trash = QStringLiteral("把 a.txt 移到回收站？");
    // Both questions come with an agreeing and a cancelling row, and the action caption differs
    // between them, so a fixed caption on the agreeing button would fail one pair.
    QTest::newRow("删除") << remove << QStringLiteral("删除") << QStringLiteral("删除") << true;
    QTest::newRow("取消") << remove << QStringLiteral("删除") << QStringLiteral("取消") << false;
    QTest::newRow("移到回收站") << trash << QStringLiteral("移到回收站") << QStringLiteral("移到回收站")
                                << true;
    QTest::newRow("取消 the trash") << trash << QStringLiteral("移到回收站") << QStringLiteral("取消")
                                    << false;
}

void TestDialogs::confirm()
{
    // The button that agrees says what will be done.
    QFETCH(QString, message);
    QFETCH(QString, action);
    QFETCH(QString, press);
    QFETCH(bool, answer);
    ModalDialogs dialogs;
    QString shown;
    QStringList buttons;
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            buttons << b->text();
        button(dialog, press)->click();
    });
    QCOMPARE(dialogs.confirm(message, action), answer);
    QVERIFY(shown.contains(message));
    // Both lists are sorted so that the order in which the dialog creates its buttons does not
    // matter. Comparing whole lists also rules out a third button.
    buttons.sort();
    QStringList expected{action, QStringLiteral("取消")};
    expected.sort();
    QCOMPARE(buttons, expected);
}

void TestDialogs::chooseFolder()
{
    QTemporaryDir dir;
    // The folder to pick has a non-ASCII name and lies inside a temporary directory that is
    // removed when dir goes out of scope.
    QDir(dir.path()).mkdir(QStringLiteral("下载"));
    ModalDialogs dialogs;
    int placesWidth = 0;
    QList<int> cut; // by how much each column passes the view's right edge
    whenShown([&](QWidget* dialog) {
        // The checks below reach into child widgets, which works only with Qt's own widget-based
        // file dialog, not with a native one; "sidebar" and "treeView" are the object names Qt
        // gives its parts.
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(chooser);
        QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("选择"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // Roomy enough for the places beside the folders and every column whole.
        const auto* places = chooser->findChild<QListView*>(QStringLiteral("sidebar"));
        const auto* folders = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The width is recorded only if the widest entry fits the list. Otherwise placesWidth
        // stays 0 and fails the later check for at least 180.
        if (places && places->isVisible() && places->sizeHintForColumn(0) <= places->viewport()->width())
            placesWidth = places->width();
        if (folders && folders->isVisible()) {
            const QHeaderView* columns = folders->header();
            for (int column = 0; column < columns->count(); ++column) {
                // Right edge of the column minus the width of the view: a column at 400 that is
                // 100 wide gives 20 in a view of 480, so it is cut off, and 0 in a view of 500,
                // where it just fits.
                if (!columns->isSectionHidden(column))
                    cut << columns->sectionViewportPosition(column) + columns->sectionSize(column) -
                               folders->viewport()->width();
            }
        }
        // Selected by full path, then accepted with the button, so the answer is expected to be
        // that same path.
        chooser->selectFile(dir.filePath(QStringLiteral("下载")));
        button(chooser, QStringLiteral("选择"))->click();
    });
    QCOMPARE(dialogs.chooseFolder(dir.path()), std::optional<QString>(dir.filePath(QStringLiteral("下载"))));
    QVERIFY2(placesWidth >= 180, qPrintable(QString::number(placesWidth)));
    // Makes sure the loop really saw four visible columns; with a hidden or missing tree the list
    // would be empty and the check below would pass without testing anything.
    QCOMPARE(cut.size(), 4);
    for (const int past : std::as_const(cut))
        QVERIFY2(past <= 0, qPrintable(QString::number(past)));

    // Dismissing the chooser must give an empty optional, not the starting folder.
    whenShown([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    QCOMPARE(dialogs.chooseFolder(dir.path()), std::optional<QString>());
}

void TestDialogs::trustHostKey_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("trust") << QStringLiteral("信任并连接") << true;
    QTest::newRow("cancel") << QStringLiteral("取消") << false;
}

void TestDialogs::trustHostKey()
{
    QFETCH(QString, press);
    QFETCH(bool, answer);
    ModalDialogs dialogs;
    QString shown;
    // The port is not 22, so the check for "端口：2222" shows that the dialog prints the port it was
    // given.
    const HostKeyInfo key{QStringLiteral("nas.local"), 2222, QStringLiteral("ssh-ed25519"),
                          QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU")};
    bool oneLine = false;
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        // The fingerprint is one unbroken line, whole inside the dialog.
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        // The label must hold the fingerprint and nothing else to be recognised; if none does,
        // oneLine stays false. A width of at least the size hint means the text is not clipped.
        // geometry() is relative to the label's parent, so comparing it with the dialog's rect
        // fits a label placed directly in the dialog.
        for (const QLabel* label : labels) {
            if (label->text() == key.fingerprint)
                oneLine = !label->wordWrap() && label->width() >= label->sizeHint().width() &&
                          dialog->rect().contains(label->geometry());
        }
        button(dialog, press)->click();
    });
    QCOMPARE(dialogs.trustHostKey(key), answer);
    for (const QString& part : {QStringLiteral("nas.local"), QStringLiteral("端口：2222"),
                                QStringLiteral("密钥类型：ssh-ed25519"), key.fingerprint})
        QVERIFY2(shown.contains(part), qPrintable(part));
    QVERIFY(oneLine);
}

void TestDialogs::loginSecrets_data()
{
    QTest::addColumn<bool>("passphrase"); // else a server's prompt
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("passphrase") << true << false << QStringLiteral("确定")
                                << QStringLiteral("输入密钥 ~/.ssh/id_ed25519 的口令")
                                << std::optional<QString>(QStringLiteral("s3cret"));
    QTest::newRow("passphrase cancelled")
        << true << false << QStringLiteral("取消") << QStringLiteral("输入密钥 ~/.ssh/id_ed25519 的口令")
        << std::optional<QString>();
    // The expected text has no space after "code:", although the prompt passed in ends with one,
    // because the collected text is trimmed before it is compared.
    QTest::newRow("hidden code") << false << false << QStringLiteral("确定")
                                 << QStringLiteral("A code was sent.\nVerification code:")
                                 << std::optional<QString>(QStringLiteral("s3cret"));
    QTest::newRow("visible code") << false << true << QStringLiteral("Return")
                                  << QStringLiteral("A code was sent.\nVerification code:")
                                  << std::optional<QString>(QStringLiteral("s3cret"));
}

void TestDialogs::loginSecrets()
{
    QFETCH(bool, passphrase);
    QFETCH(bool, echo);
    QFETCH(QString, press);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, answer);
    ModalDialogs dialogs;
    QString shown;
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    whenShown([&](QWidget* dialog) {
        // trimmed() removes the newline that allText puts after the last label. The later
        // comparison is exact, so a further label, for example one naming the host, would fail it.
        shown = allText(dialog).trimmed();
        auto* field = dialog->findChild<QLineEdit*>();
        mode = field->echoMode();
        // Typed in every row, the cancelled one included, where the answer must still be empty.
        // Hidden echo changes only what is displayed: the field's text remains "s3cret".
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        if (press == QStringLiteral("Return"))
            QTest::keyClick(field, Qt::Key_Return);
        else
            button(dialog, press)->click();
    });
    LoginPrompt prompt{QStringLiteral("127.0.0.1:22"), QString(), QStringLiteral("A code was sent."),
                       QStringLiteral("Verification code: "), echo};
    // One lambda serves both questions, since each is a dialog with a single field. The passphrase
    // rows have echo false and so expect the hidden mode, just like the hidden code.
    const std::optional<QString> got = passphrase ? dialogs.keyPassphrase(QStringLiteral("~/.ssh/id_ed25519"))
                                                  : dialogs.answerLoginPrompt(prompt);
    QCOMPARE(got, answer);
    QCOMPARE(shown, text);
    QCOMPARE(mode, echo ? QLineEdit::Normal : QLineEdit::Password);
}

void TestDialogs::resolveConflict_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<ConflictAction>("action");
    QTest::newRow("覆盖") << QStringLiteral("覆盖") << false << ConflictAction::overwrite;
    QTest::newRow("跳过, the rest too") << QStringLiteral("跳过") << true << ConflictAction::skip;
    QTest::newRow("保留两者, the rest too")
        << QStringLiteral("保留两者（重命名）") << true << ConflictAction::keepBoth;
    // Escape counts as skipping this one file: it neither overwrites nor extends to the remaining
    // conflicts.
    QTest::newRow("Escape") << QStringLiteral("Escape") << false << ConflictAction::skip;
}

void TestDialogs::resolveConflict()
{
    QFETCH(QString, press);
    QFETCH(bool, rest);
    QFETCH(ConflictAction, action);
    ModalDialogs dialogs;
    QString shown;
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        auto* box = dialog->findChild<QCheckBox*>();
        // The box has to start unchecked, so that one answer covers further conflicts only when
        // the user asks for it.
        QVERIFY(box && box->text() == QStringLiteral("对其余冲突同样处理") && !box->isChecked());
        box->setChecked(rest);
        pressIn(dialog, press);
    });
    const ConflictAnswer answer = dialogs.resolveConflict(QStringLiteral("c/a.txt"));
    QCOMPARE(answer.action, action);
    QCOMPARE(answer.applyToRest, rest);
    QVERIFY(shown.contains(QStringLiteral("c/a.txt")));
}

void TestDialogs::resolveEditConflict_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<EditConflictAnswer>("answer");
    QTest::newRow("覆盖") << QStringLiteral("覆盖") << EditConflictAnswer::overwrite;
    QTest::newRow("另存为副本") << QStringLiteral("另存为副本") << EditConflictAnswer::saveCopy;
    QTest::newRow("取消") << QStringLiteral("取消") << EditConflictAnswer::cancel;
    // Escape means cancel here, unlike in resolveConflict, where it means skip.
    QTest::newRow("Escape") << QStringLiteral("Escape") << EditConflictAnswer::cancel;
}

void TestDialogs::resolveEditConflict()
{
    QFETCH(QString, press);
    QFETCH(EditConflictAnswer, answer);
    ModalDialogs dialogs;
    QString shown;
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        pressIn(dialog, press);
    });
    QCOMPARE(dialogs.resolveEditConflict(QStringLiteral("/srv/站点/index.html")), answer);
    QVERIFY(shown.contains(QStringLiteral("/srv/站点/index.html")));
}

void TestDialogs::propertiesShowTheEntry()
{
    ModalDialogs dialogs;
    QString shown;
    QString title;
    qsizetype checkBoxes = 0;
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        title = dialog->windowTitle();
        checkBoxes = dialog->findChildren<QCheckBox*>().size();
        button(dialog, QStringLiteral("确定"))->click();
    });
    // Accepting without touching anything returns an empty optional, so "确定" alone never asks for
    // the mode to be set again.
    QCOMPARE(dialogs.askProperties(fileProperties(0644)), std::optional<PermissionChange>());
    QCOMPARE(title, QStringLiteral("属性"));
    QCOMPARE(checkBoxes, 9); // the mode's boxes; nothing for inside a file
    // These are looked for in the labels, so the row and column headings of the permission grid
    // must be labels and not captions of the check boxes.
    for (const QString& part :
         {QStringLiteral("报告.txt"), QStringLiteral("/srv/报告.txt"), QStringLiteral("文件"),
          QStringLiteral("2.0 KB（2048 字节）"), QStringLiteral("alice"), QStringLiteral("1001"),
          QStringLiteral("所有者"), QStringLiteral("所属组"), QStringLiteral("其他人"),
          QStringLiteral("读取"), QStringLiteral("写入"), QStringLiteral("执行")})
        QVERIFY2(shown.contains(part), qPrintable(part + QStringLiteral(" in ") + shown));
}

void TestDialogs::permissionsInStep_data()
{
    // change: "box NNN" clicks the box of that bit, "type NNN" types the
    // number anew; number: what the field then shows; answer: the mode
    // asked for on "确定" (none: nothing changes).
    QTest::addColumn<std::optional<quint32>>("initial");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("number");
    QTest::addColumn<std::optional<quint32>>("answer");
    const std::optional<quint32> none;
    // The modes are octal literals, and the digits in the change column are read as octal too, so
    // "box 020" is the group write bit: 0644 with it switched on is 0664.
    const auto mode = [](quint32 bits) { return std::optional<quint32>(bits); };
    QTest::newRow("untouched") << mode(0644) << QString() << QStringLiteral("644") << none;
    QTest::newRow("group write box") << mode(0644) << QStringLiteral("box 020") << QStringLiteral("664")
                                     << mode(0664);
    QTest::newRow("owner read box off")
        << mode(0644) << QStringLiteral("box 400") << QStringLiteral("244") << mode(0244);
    QTest::newRow("typed number sets the boxes")
        << mode(0644) << QStringLiteral("type 751") << QStringLiteral("751") << mode(0751);
    // Clicking 001 clears that bit in 04755 and leaves 04754. The leading 4 has no box of its own,
    // so it must survive a change made through the boxes.
    QTest::newRow("set-id bits kept by a box")
        << mode(04755) << QStringLiteral("box 001") << QStringLiteral("4754") << mode(04754);
    QTest::newRow("typed four digits")
        << mode(0755) << QStringLiteral("type 2770") << QStringLiteral("2770") << mode(02770);
    // Two digits are not a complete mode: the field keeps showing them, but accepting asks for no
    // change.
    QTest::newRow("incomplete number changes nothing")
        << mode(0644) << QStringLiteral("type 75") << QStringLiteral("75") << none;
    QTest::newRow("unknown mode untouched") << none << QString() << QString() << none;
    // With an unknown mode the boxes start from no bits, so one click gives exactly 0400.
    QTest::newRow("unknown mode, one box")
        << none << QStringLiteral("box 400") << QStringLiteral("400") << mode(0400);
}

void TestDialogs::permissionsInStep()
{
    QFETCH(std::optional<quint32>, initial);
    QFETCH(QString, change);
    QFETCH(QString, number);
    QFETCH(std::optional<quint32>, answer);
    ModalDialogs dialogs;
    QString shownNumber;
    quint32 checked = 0;
    bool forFolder = true;
    whenShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<PropertiesDialog*>(shown);
        PermissionBoxes* boxes = dialog->boxes();
        // Takes everything after the first space, "020" from "box 020". For an empty change it is
        // empty and neither branch below runs.
        const QString argument = change.section(QLatin1Char(' '), 1);
        if (change.startsWith(QLatin1String("box"))) {
            QTest::mouseClick(boxes->box(argument.toUInt(nullptr, 8)), Qt::LeftButton);
        } else if (change.startsWith(QLatin1String("type"))) {
            // Selecting first makes the typed digits replace the old number instead of being added
            // to it. Key events are used rather than setText because they go through the field's
            // input handling and emit textEdited, which setText does not.
            boxes->number()->selectAll();
            QTest::keyClicks(boxes->number(), argument);
        }
        shownNumber = boxes->number()->text();
        // Visits the nine bits from 0400 down to 0001; the next shift gives 0 and ends the loop.
        // Set-id bits are not collected, which is why the final comparison masks the number: 4754
        // is compared as 0754.
        for (quint32 bit = 0400; bit; bit >>= 1)
            checked |= boxes->box(bit)->isChecked() ? bit : 0;
        // For a plain file both pointers must be null. forFolder starts as true, so the test
        // passes only if the lambda has really run.
        forFolder = dialog->toFiles() || dialog->toFolders();
        button(dialog, QStringLiteral("确定"))->click();
    });
    const std::optional<PermissionChange> asked = dialogs.askProperties(fileProperties(initial));
    // Only the first member, the entry's own mode, may be set. The other two concern files and
    // folders inside and stay empty for a plain file.
    QCOMPARE(asked, answer ? std::optional(PermissionChange{answer, std::nullopt, std::nullopt})
                           : std::optional<PermissionChange>());
    QCOMPARE(shownNumber, number);
    QVERIFY(!forFolder);
    // The boxes show the number's bits whenever it is complete.
    if (number.size() >= 3)
        QCOMPARE(checked, number.toUInt(nullptr, 8) & 0777);
}

void TestDialogs::folderModesInside()
{
    EntryProperties folder = fileProperties(0750);
    // This flag is what turns the file entry into a folder and brings up the choices for its
    // contents.
    folder.isDir = true;
    ModalDialogs dialogs;
    QStringList seen;
    whenShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<PropertiesDialog*>(shown);
        // Condenses one choice to its caption, its number and whether its boxes can be used, so
        // that the states before and after the clicks compare as plain strings.
        const auto note = [&](const QCheckBox* check, const PermissionBoxes* boxes) {
            seen << check->text() + QLatin1Char(' ') + boxes->number()->text() +
                        (boxes->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        };
        note(dialog->toFiles(), dialog->filesBoxes());
        note(dialog->toFolders(), dialog->foldersBoxes());
        // The order matters: the files' boxes are disabled until this choice is ticked, and a
        // disabled box ignores the click that follows. Clearing 040 then takes 0640 to 0600.
        QTest::mouseClick(dialog->toFiles(), Qt::LeftButton);
        QTest::mouseClick(dialog->filesBoxes()->box(040), Qt::LeftButton);
        note(dialog->toFiles(), dialog->filesBoxes());
        note(dialog->toFolders(), dialog->foldersBoxes());
        button(dialog, QStringLiteral("确定"))->click();
    });
    // Only the files' mode is set. The folder's own mode was not changed and the choice for inner
    // folders was not ticked, so both stay empty even though they display 750.
    QCOMPARE(dialogs.askProperties(folder),
             std::optional(PermissionChange{std::nullopt, 0600, std::nullopt}));
    // Each starts from the folder's mode, the files' without execute, and
    // can be changed only once chosen.
    QCOMPARE(seen, (QStringList{QStringLiteral("应用到其中的文件 640 off"),
                                QStringLiteral("应用到其中的文件夹 750 off"),
                                QStringLiteral("应用到其中的文件 600 on"),
                                QStringLiteral("应用到其中的文件夹 750 off")}));

    // Closed with Escape, nothing changes whatever was set.
    whenShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<PropertiesDialog*>(shown);
        // Two real changes are made first, one for the inner folders and one to the folder's own
        // mode, so the empty answer below comes from Escape and not from there being nothing to
        // apply.
        QTest::mouseClick(dialog->toFolders(), Qt::LeftButton);
        QTest::mouseClick(dialog->boxes()->box(0002), Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialogs.askProperties(folder), std::optional<PermissionChange>());
}

// Provides main(), which creates the application object and runs the test slots. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
