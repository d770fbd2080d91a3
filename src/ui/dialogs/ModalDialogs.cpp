/*
 * Builds each question as a modal dialog on the stack, blocks in exec() until the user answers,
 * and turns the outcome into a plain value for the caller. Questions for one line of text share
 * askLine, while choices between named buttons use a QMessageBox and compare clickedButton() with
 * the buttons added. Closing or escaping gives the answer that commits to least: nullopt, false,
 * skip or cancel. No answer is kept between calls; the only state is m_window, the parent, which
 * may be null. exec() runs a nested event loop, so other events are still handled while a question
 * is open.
 */
#include "ui/dialogs/ModalDialogs.h"

#include "ui/dialogs/PropertiesDialog.h"
#include "ui/theme/Theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// What a small modal dialog asks for one line of text.
struct LineQuestion {
    QString title;
    QString message;
    QString placeholder;
    QString initial;
    bool hidden = false; // a secret: not shown as typed
};

// The line typed, or nullopt on "取消".
std::optional<QString> askLine(QWidget* parent, const LineQuestion& question)
{
    // The dialog's layout hands it ownership of the widgets made with new below, so they are freed
    // on return; the text must be read before that.
    QDialog dialog(parent);
    dialog.setWindowTitle(question.title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* text = new QLabel(question.message);
    text->setFont(Theme::bodyStrong());
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* field = new QLineEdit(question.initial);
    field->setPlaceholderText(question.placeholder);
    // Password mode changes only what is drawn: text() still returns the characters typed.
    field->setEchoMode(question.hidden ? QLineEdit::Password : QLineEdit::Normal);
    field->setFixedSize(260, 24);
    // What is typed replaces the initial text whole (a rename's old name).
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Enter in the field then accepts the dialog.
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Escape and closing the window reject too, so they count as "取消".
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted empty field gives an empty string, not nullopt; callers can tell it from a
    // cancel.
    return field->text();
}

} // namespace

std::optional<QString> ModalDialogs::chooseFolder(const QString& startPath)
{
    QFileDialog dialog(m_window, QStringLiteral("选择目录"), startPath);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // Qt's own chooser opens too small for its places and the folders'
    // columns: room for the places' names and every column whole.
    dialog.resize(880, 540);
    // The splitter belongs to Qt's own chooser and may be absent, hence the null check. The two
    // widths add up to the dialog's 880.
    if (auto* places = dialog.findChild<QSplitter*>())
        places->setSizes({200, 680});
    // constFirst() needs a non-empty list, so an accepted dialog without a selection counts as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> ModalDialogs::prompt(const QString& message, const QString& placeholder,
                                            const QString& initial)
{
    return askLine(m_window, {QString(), message, placeholder, initial, false});
}

bool ModalDialogs::confirm(const QString& message, const QString& action)
{
    QMessageBox box(m_window);
    box.setText(message);
    QPushButton* remove = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter carries out the action here, whereas confirmQuit and trustHostKey give Enter to "取消".
    box.setDefaultButton(remove);
    box.setEscapeButton(cancel);
    box.exec();
    // With buttons of one's own, exec()'s return value doesn't identify the choice, so the clicked
    // button is compared instead.
    return box.clickedButton() == remove;
}

bool ModalDialogs::trustHostKey(const HostKeyInfo& key)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(QStringLiteral("未知的主机"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("第一次连接到 %1，它的主机密钥还不受信任。").arg(key.host));
    heading->setFont(Theme::bodyStrong());
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // One arg() call with three strings fills the places in a single pass, so a "%2" inside the
    // host would not be replaced in turn. The port becomes a string to fit that overload.
    auto* details = new QLabel(QStringLiteral("主机：%1\n端口：%2\n密钥类型：%3\n指纹：")
                                   .arg(key.host, QString::number(key.port), key.keyType));
    layout->addWidget(details);
    // The fingerprint on one line, in a monospaced font, to compare character by character; the
    // dialog is as wide as it needs.
    auto* fingerprint = new QLabel(key.fingerprint);
    fingerprint->setFont(Theme::path());
    fingerprint->setWordWrap(false);
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fingerprint);
    auto* advice = new QLabel(QStringLiteral("请先与服务器管理员核对指纹，再决定是否信任。"));
    advice->setWordWrap(true);
    layout->addWidget(advice);
    auto* buttons = new QDialogButtonBox;
    QPushButton* trust = buttons->addButton(QStringLiteral("信任并连接"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // An auto-default button takes over Enter when focused, and a button box with no explicit
    // default picks its first accept button. These two lines keep Enter on "取消" when the dialog
    // opens.
    trust->setAutoDefault(false);
    cancel->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog can't shrink below its layout's minimum, which includes the unwrapped
    // fingerprint, so that line is not cut off.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> ModalDialogs::keyPassphrase(const QString& keyPath)
{
    return askLine(
        m_window,
        {QStringLiteral("密钥口令"), QStringLiteral("输入密钥 %1 的口令").arg(keyPath), {}, {}, true});
}

std::optional<QString> ModalDialogs::answerLoginPrompt(const LoginPrompt& prompt)
{
    QStringList lines;
    // Blank parts leave no empty lines: a name "", an instruction " " and a text "Code: " give
    // just "Code:".
    for (const QString& part : {prompt.name, prompt.instruction, prompt.text}) {
        if (!part.trimmed().isEmpty())
            lines << part.trimmed();
    }
    // hidden is the opposite of echo: a prompt with echo false is masked.
    return askLine(m_window, {QStringLiteral("登录 %1").arg(prompt.endpoint),
                              lines.join(QLatin1Char('\n')),
                              {},
                              {},
                              !prompt.echo});
}

ConflictAnswer ModalDialogs::resolveConflict(const QString& name)
{
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("文件已存在"));
    box.setText(QStringLiteral("“%1”已经存在。").arg(name));
    QPushButton* overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* skip = box.addButton(QStringLiteral("跳过"), QMessageBox::RejectRole);
    QPushButton* keepBoth = box.addButton(QStringLiteral("保留两者（重命名）"), QMessageBox::AcceptRole);
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(skip);
    auto* rest = new QCheckBox(QStringLiteral("对其余冲突同样处理"));
    box.setCheckBox(rest);
    box.exec();
    ConflictAnswer answer;
    // Read for every outcome, so escaping with the box ticked means skip for the remaining
    // conflicts too.
    answer.applyToRest = rest->isChecked();
    if (box.clickedButton() == overwrite)
        answer.action = ConflictAction::overwrite;
    else if (box.clickedButton() == keepBoth)
        answer.action = ConflictAction::keepBoth;
    else
        answer.action = ConflictAction::skip;
    return answer;
}

EditConflictAnswer ModalDialogs::resolveEditConflict(const QString& name)
{
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("服务器上的文件已改变"));
    box.setText(QStringLiteral("“%1”在你打开之后已在服务器上被修改。").arg(name));
    box.setInformativeText(QStringLiteral("覆盖会替换服务器上的版本；另存为副本会在它旁边另存一份。"));
    QPushButton* overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* copy = box.addButton(QStringLiteral("另存为副本"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter picks the copy, so replacing the server's version takes a deliberate choice.
    box.setDefaultButton(copy);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == overwrite)
        return EditConflictAnswer::overwrite;
    if (box.clickedButton() == copy)
        return EditConflictAnswer::saveCopy;
    return EditConflictAnswer::cancel;
}

std::optional<PermissionChange> ModalDialogs::askProperties(const EntryProperties& entry)
{
    PropertiesDialog dialog(entry, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // change() is itself nullopt when nothing would change, so the caller sees that and a cancel
    // alike.
    return dialog.change();
}

bool ModalDialogs::confirmQuit(const QString& question, const QString& detail)
{
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Warning);
    box.setText(question);
    box.setInformativeText(detail);
    QPushButton* quit = box.addButton(QStringLiteral("退出"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Both Enter and Escape start out on "取消", so a stray key doesn't quit.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == quit;
}
