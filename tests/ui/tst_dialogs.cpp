#include "ui/dialogs/ModalDialogs.h"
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
};

namespace {

// Runs act on the next modal dialog as soon as it is shown.
void whenShown(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, act = std::move(act)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        poll->deleteLater();
        poll->stop();
        act(dialog);
    });
    poll->start(10);
}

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
    if (press == QStringLiteral("Escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        button(dialog, press)->click();
}

QString allText(const QWidget* dialog)
{
    QString text;
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    for (const QLabel* label : labels)
        text += label->text() + QLatin1Char('\n');
    return text;
}

} // namespace

Q_DECLARE_METATYPE(ConflictAction)
Q_DECLARE_METATYPE(EditConflictAnswer)

void TestDialogs::initTestCase()
{
    Theme::apply(*qApp);
}

void TestDialogs::prompt_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("确定") << QStringLiteral("确定") << QStringLiteral(" 新名字 ")
                          << std::optional<QString>(QStringLiteral(" 新名字 "));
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
    whenShown([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        shown = allText(dialog) + field->placeholderText() + QLatin1Char('|') + field->text();
        QCOMPARE(field->size(), QSize(260, 24));
        QVERIFY(button(dialog, QStringLiteral("确定")) && button(dialog, QStringLiteral("取消")));
        field->setText(typed);
        if (press == QStringLiteral("Return"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (press == QStringLiteral("Escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else
            button(dialog, press)->click();
    });
    QCOMPARE(dialogs.prompt(QStringLiteral("重命名"), QStringLiteral("新名称"), QStringLiteral("a.txt")),
             answer);
    QCOMPARE(shown, QStringLiteral("重命名\n新名称|a.txt"));
}

void TestDialogs::confirm_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    const QString remove = QStringLiteral("删除 a.txt？");
    const QString trash = QStringLiteral("把 a.txt 移到回收站？");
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
    buttons.sort();
    QStringList expected{action, QStringLiteral("取消")};
    expected.sort();
    QCOMPARE(buttons, expected);
}

void TestDialogs::chooseFolder()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("下载"));
    ModalDialogs dialogs;
    int placesWidth = 0;
    QList<int> cut; // by how much each column passes the view's right edge
    whenShown([&](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(chooser);
        QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("选择"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // Roomy enough for the places beside the folders and every column whole.
        const auto* places = chooser->findChild<QListView*>(QStringLiteral("sidebar"));
        const auto* folders = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (places && places->isVisible() && places->sizeHintForColumn(0) <= places->viewport()->width())
            placesWidth = places->width();
        if (folders && folders->isVisible()) {
            const QHeaderView* columns = folders->header();
            for (int column = 0; column < columns->count(); ++column) {
                if (!columns->isSectionHidden(column))
                    cut << columns->sectionViewportPosition(column) + columns->sectionSize(column) -
                               folders->viewport()->width();
            }
        }
        chooser->selectFile(dir.filePath(QStringLiteral("下载")));
        button(chooser, QStringLiteral("选择"))->click();
    });
    QCOMPARE(dialogs.chooseFolder(dir.path()), std::optional<QString>(dir.filePath(QStringLiteral("下载"))));
    QVERIFY2(placesWidth >= 180, qPrintable(QString::number(placesWidth)));
    QCOMPARE(cut.size(), 4);
    for (const int past : std::as_const(cut))
        QVERIFY2(past <= 0, qPrintable(QString::number(past)));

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
    whenShown([&](QWidget* dialog) {
        shown = allText(dialog);
        button(dialog, press)->click();
    });
    const HostKeyInfo key{QStringLiteral("nas.local"), 2222, QStringLiteral("ssh-ed25519"),
                          QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU")};
    QCOMPARE(dialogs.trustHostKey(key), answer);
    for (const QString& part : {QStringLiteral("nas.local"), QStringLiteral("端口：2222"),
                                QStringLiteral("密钥类型：ssh-ed25519"), key.fingerprint})
        QVERIFY2(shown.contains(part), qPrintable(part));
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
        shown = allText(dialog).trimmed();
        auto* field = dialog->findChild<QLineEdit*>();
        mode = field->echoMode();
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        if (press == QStringLiteral("Return"))
            QTest::keyClick(field, Qt::Key_Return);
        else
            button(dialog, press)->click();
    });
    LoginPrompt prompt{QStringLiteral("127.0.0.1:22"), QString(), QStringLiteral("A code was sent."),
                       QStringLiteral("Verification code: "), echo};
    const std::optional<QString> got = passphrase ? dialogs.keyPassphrase(QStringLiteral("~/.ssh/id_ed25519"))
                                                  : dialogs.answerLoginPrompt(prompt);
    QCOMPARE(got, answer);
    QCOMPARE(shown, text);
    QCOMPARE(mode, echo ? QLineEdit::Normal : QLineEdit::Password);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

void TestDialogs::resolveConflict_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<ConflictAction>("action");
    QTest::newRow("覆盖") << QStringLiteral("覆盖") << false << ConflictAction::overwrite;
    QTest::newRow("跳过, the rest too") << QStringLiteral("跳过") << true << ConflictAction::skip;
    QTest::newRow("保留两者, the rest too")
        << QStringLiteral("保留两者（重命名）") << true << ConflictAction::keepBoth;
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
