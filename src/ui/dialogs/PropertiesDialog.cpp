/*
 * Shows what is known about an entry, offers its permissions for editing and turns the result into
 * a PermissionChange. The constructor copies what it needs from the entry and keeps the starting
 * mode in m_initial. After the dialog is accepted, change() reads the widgets and compares with
 * that mode, so the dialog must still exist when it is called. A folder gets two more sets of
 * boxes for its contents, each unused until its check box is ticked.
 */
#include "ui/dialogs/PropertiesDialog.h"

#include "model/RemoteItem.h"
#include "ui/dialogs/PermissionBoxes.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CheckBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString kindOf(const EntryProperties& entry)
{
    QString kind = entry.isDir ? QStringLiteral("文件夹") : QStringLiteral("文件");
    if (!entry.isLink)
        return kind;
    // A link is described by the kind of entry it is shown as and by its target, for example
    // "指向文件夹的链接：/srv/data".
    return QStringLiteral("指向%1的链接：%2").arg(kind, entry.linkTarget);
}

QString sizeOf(const EntryProperties& entry)
{
    if (entry.isDir)
        return QStringLiteral("—");
    // Gives the readable size and then the exact number of bytes.
    return QStringLiteral("%1（%2 字节）").arg(RemoteItem::sizeString(entry.size)).arg(entry.size);
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("未知") : text;
}

QLabel* value(const QString& text)
{
    auto* label = new QLabel(text);
    // Lets the user copy a name or path from the dialog; wrapping keeps a long one from widening
    // it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// A check box that, checked, lets the boxes below it be changed.
QCheckBox* switchFor(PermissionBoxes* boxes, const QString& title)
{
    auto* check = new CheckBox(title);
    // toggled fires only on a change, so the boxes must start out disabled to match the unticked
    // check box.
    boxes->setEnabled(false);
    QObject::connect(check, &QCheckBox::toggled, boxes, &QWidget::setEnabled);
    return check;
}

} // namespace

PropertiesDialog::PropertiesDialog(const EntryProperties& entry, QWidget* parent)
    : QDialog(parent), m_initial(entry.permissions), m_boxes(new PermissionBoxes(entry.permissions))
{
    setWindowTitle(QStringLiteral("属性"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    auto* facts = new QFormLayout;
    facts->addRow(QStringLiteral("名称"), value(entry.name));
    facts->addRow(QStringLiteral("位置"), value(entry.path));
    facts->addRow(QStringLiteral("类型"), value(kindOf(entry)));
    facts->addRow(QStringLiteral("大小"), value(sizeOf(entry)));
    facts->addRow(QStringLiteral("修改时间"),
                  value(entry.modified ? RemoteItem::dateText(*entry.modified) : QStringLiteral("未知")));
    facts->addRow(QStringLiteral("所有者"), value(orUnknown(entry.owner)));
    facts->addRow(QStringLiteral("所属组"), value(orUnknown(entry.group)));
    layout->addLayout(facts);

    auto* title = new QLabel(QStringLiteral("权限"));
    title->setFont(Theme::bodyStrong());
    layout->addWidget(title);
    layout->addWidget(m_boxes);

    if (entry.isDir) {
        // What is inside starts from the folder's own mode: the files
        // without its execute bits.
        const quint32 base = entry.permissions.value_or(0755) & 0777;
        // A folder with 0750 suggests 0640 for files and 0750 for folders. An unknown mode starts
        // from 0755, and the set-id and sticky bits are not passed on.
        m_filesBoxes = new PermissionBoxes(base & ~0111u);
        m_foldersBoxes = new PermissionBoxes(base);
        m_toFiles = switchFor(m_filesBoxes, QStringLiteral("应用到其中的文件"));
        m_toFolders = switchFor(m_foldersBoxes, QStringLiteral("应用到其中的文件夹"));
        // Each check box sits directly above the boxes it enables.
        layout->addWidget(m_toFiles);
        layout->addWidget(m_filesBoxes);
        layout->addWidget(m_toFolders);
        layout->addWidget(m_foldersBoxes);
    }

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // "确定" closes the dialog even if nothing was altered or a number is incomplete; change() sorts
    // that out afterwards.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<PermissionChange> PropertiesDialog::change() const
{
    PermissionChange change;
    // An unknown mode left alone is nullopt on both sides and so counts as unaltered. An
    // incomplete number differs from a known mode, but then assigns nullopt, which asks for
    // nothing.
    if (const std::optional<quint32> mode = m_boxes->mode(); mode != m_initial)
        change.mode = mode;
    // The pointer is null unless the entry is a folder. Once ticked, the mode is taken even if its
    // boxes were not touched, since it was only a suggestion and not what the files inside have.
    if (m_toFiles && m_toFiles->isChecked())
        change.filesMode = m_filesBoxes->mode();
    if (m_toFolders && m_toFolders->isChecked())
        change.foldersMode = m_foldersBoxes->mode();
    // Lets callers test the optional alone to learn whether there is anything to do.
    if (change.isEmpty())
        return std::nullopt;
    return change;
}
