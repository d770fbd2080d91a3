/*
 * Builds the site form and keeps it in step with the draft held by Store. Typing in a field
 * changes the draft through editDraft, or the draft password directly; the store's signals then
 * run redraw, which writes back only the fields that differ. Saving and cancelling are requests to
 * the store, and nothing here accepts or hides the dialog itself. Messages come from the store's
 * toasts by way of tell, which also fits the height, and any change of the draft or password
 * clears them.
 */
#include "ui/sites/SiteEditor.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/CheckBox.h"
#include "ui/widgets/FieldBox.h"
#include "ui/widgets/FieldLabel.h"
#include "ui/widgets/IntegerValidator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* saveButton()
{
    auto* save = new QPushButton(QStringLiteral("保存"));
    save->setFont(Theme::bodyStrong());
    // Filled with the accent, black text: the sheet's one prominent button.
    QPalette p = save->palette();
    p.setColor(QPalette::Button, Theme::accent());
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, Theme::accent());
    save->setPalette(p);
    // As the dialog's default button it is pressed by Return in the text fields.
    save->setDefault(true);
    return save;
}

} // namespace

SiteEditor::SiteEditor(Store& store, QWidget* parent)
    : QDialog(parent), m_store(store), m_title(new QLabel), m_message(new QLabel)
{
    setWindowModality(Qt::WindowModal);
    Theme::fill(this, Theme::raised());
    setFont(Theme::body());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    m_title->setFont(Theme::font(20, QFont::DemiBold));
    Theme::setTextColour(m_title, Theme::text());
    layout->addWidget(m_title);

    auto* form = new QVBoxLayout;
    form->setSpacing(12);
    m_name = labeled(form, QStringLiteral("名称"), QStringLiteral("例如 NAS"));
    m_host = labeled(form, QStringLiteral("主机"), QStringLiteral("192.168.1.20 或 sftp.example.com"));
    m_port = labeled(form, QStringLiteral("端口"), QStringLiteral("22"));
    m_username = labeled(form, QStringLiteral("用户名"), QStringLiteral("必填"));
    m_password = labeled(form, QStringLiteral("密码"), QStringLiteral("登录密码"));
    m_remotePath = labeled(form, QStringLiteral("远程起始目录"), QStringLiteral("可空，例如 /home/user"));
    // The port is plain digits ("2299", never "2,299") whatever the user's locale.
    QLocale digits = QLocale::c();
    // Omit governs how numbers are written, reject how they are read, so "2,299" is not accepted
    // as 2299 either. The field and its validator get the same locale, so that both read a text
    // alike.
    digits.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    m_port->setLocale(digits);
    auto* validator = new IntegerValidator(m_port);
    validator->setLocale(digits);
    m_port->setValidator(validator);
    m_password->setEchoMode(QLineEdit::Password);

    m_allowInsecure = new CheckBox(QStringLiteral("跳过主机密钥校验"));
    form->addSpacing(4);
    form->addWidget(m_allowInsecure);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    m_message->setWordWrap(true);
    m_message->setFont(Theme::bodyStrong());
    Theme::setTextColour(m_message, Theme::err());
    buttons->addWidget(m_message, 1);
    buttons->addWidget(
        new BarButton(QStringLiteral("取消"), BarButton::Role::none, true, [this] { reject(); }));
    QPushButton* save = saveButton();
    buttons->addWidget(save);
    layout->addLayout(buttons);

    QObject::connect(save, &QPushButton::clicked, this, [this] { m_store.saveDraft(); });
    // textEdited fires for the user's typing but not for setText, so the values redraw writes do
    // not come back as edits.
    QObject::connect(m_name, &QLineEdit::textEdited, this,
                     [this](const QString& t) { editDraft([&](Site& s) { s.name = t; }); });
    QObject::connect(m_host, &QLineEdit::textEdited, this,
                     [this](const QString& t) { editDraft([&](Site& s) { s.host = t; }); });
    QObject::connect(m_username, &QLineEdit::textEdited, this,
                     [this](const QString& t) { editDraft([&](Site& s) { s.username = t; }); });
    QObject::connect(m_remotePath, &QLineEdit::textEdited, this,
                     [this](const QString& t) { editDraft([&](Site& s) { s.remotePath = t; }); });
    QObject::connect(m_port, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Text that does not read as an integer leaves the port as it was.
        bool ok = false;
        const qint64 port = m_port->locale().toLongLong(t, &ok);
        if (ok)
            editDraft([&](Site& s) { s.port = port; });
    });
    // toggled, unlike textEdited, also fires when redraw changes the box. The draft then gets the
    // value it already holds, and the round ends there because setChecked with an unchanged state
    // emits nothing.
    QObject::connect(m_allowInsecure, &QCheckBox::toggled, this,
                     [this](bool on) { editDraft([&](Site& s) { s.allowInsecure = on; }); });
    // The password is kept apart from the Site draft and so does not go through editDraft.
    QObject::connect(m_password, &QLineEdit::textEdited, this,
                     [this](const QString& t) { m_store.setDraftPassword(t); });

    for (auto changed : {&Store::draftChanged, &Store::draftPasswordChanged, &Store::editingExistingChanged})
        QObject::connect(&store, changed, this, &SiteEditor::redraw);
    // A changed draft answers the message, or makes it stale.
    for (auto changed : {&Store::draftChanged, &Store::draftPasswordChanged})
        QObject::connect(&store, changed, this, [this] { tell(QString()); });
    // Toasts raised while the editor is hidden are left out, and an emptied toast does not wipe
    // the message.
    QObject::connect(&store, &Store::toastChanged, this, [this] {
        if (isVisible() && !m_store.toast().isEmpty())
            tell(m_store.toast());
    });
    // Fills the fields before the size is taken from the layout.
    redraw();

    setFixedWidth(480);
    setFixedHeight(sizeHint().height());
}

QLineEdit* SiteEditor::labeled(QVBoxLayout* form, const QString& caption, const QString& placeholder)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    auto* row = new QVBoxLayout;
    row->setSpacing(7);
    row->addWidget(new FieldLabel(caption));
    row->addWidget(new FieldBox(field));
    form->addLayout(row);
    return field;
}

// Changes a copy and hands it back whole, so the fields not touched keep their values and the
// store learns of the edit through setDraft.
void SiteEditor::editDraft(const std::function<void(Site&)>& change)
{
    Site draft = m_store.draft();
    change(draft);
    m_store.setDraft(draft);
}

void SiteEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Drops a message left from the last opening, since the same dialog object can be shown again.
    tell(QString());
    m_name->setFocus(Qt::OtherFocusReason);
    m_name->selectAll();
}

void SiteEditor::tell(const QString& text)
{
    // An unchanged text needs no new height; this is the usual case while typing, when tell is
    // called with an empty text for each change.
    if (m_message->text() == text)
        return;
    m_message->setText(text);
    // A message of several lines makes the sheet taller.
    setFixedHeight(sizeHint().height());
}

// Replaces QDialog's own hiding with a change of the store's flag, so the flag and the window
// cannot drift apart through a cancel. The draft is not touched here.
void SiteEditor::reject()
{
    m_store.setShowSiteEditor(false);
}

void SiteEditor::redraw()
{
    const Site& draft = m_store.draft();
    const QString title = m_store.editingExisting() ? QStringLiteral("编辑站点") : QStringLiteral("新站点");
    m_title->setText(title);
    setWindowTitle(title);

    // Only what differs is written back, so typing keeps its cursor.
    const auto show = [](QLineEdit* field, const QString& text) {
        if (field->text() != text)
            field->setText(text);
    };
    show(m_name, draft.name);
    show(m_host, draft.host);
    show(m_username, draft.username);
    show(m_remotePath, draft.remotePath);
    show(m_password, m_store.draftPassword());
    bool ok = false;
    // Compares numbers, not text: with port 22 in the draft, a typed "022" reads as 22 and stays
    // as it is. An emptied field does not read as a number, so the next redraw puts the draft's
    // port back, for instance after an edit of the name.
    if (m_port->locale().toLongLong(m_port->text(), &ok) != draft.port || !ok)
        m_port->setText(QString::number(draft.port));
    m_allowInsecure->setChecked(draft.allowInsecure);
}
