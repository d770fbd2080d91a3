/*
 * Edits a pair of stored speed limits as text. The constructor reads them from Store once, field()
 * turns bytes per second into KB/s text, and limits() turns the text back when accept() hands the
 * result to Store. Both conversions go through kib and take 0 as no limit, so they have to change
 * together. Cancelling leaves Store as it was.
 */
#include "ui/sites/SpeedLimitDialog.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FieldBox.h"
#include "ui/widgets/FieldLabel.h"
#include "ui/widgets/IntegerValidator.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The fields count in KB/s of 1024 bytes, as speeds are written elsewhere.
constexpr qint64 kib = 1024;

} // namespace

SpeedLimitDialog::SpeedLimitDialog(Store& store, QString siteID, QWidget* parent)
    : QDialog(parent), m_store(store), m_siteID(std::move(siteID))
{
    setWindowModality(Qt::WindowModal);
    Theme::fill(this, Theme::raised());
    setFont(Theme::body());
    // With no match, as for an id that is not among the sites, the plain title below is used and
    // the end iterator is not dereferenced.
    const auto site = std::find_if(store.sites().cbegin(), store.sites().cend(),
                                   [this](const Site& s) { return s.id == m_siteID; });
    setWindowTitle(site == store.sites().cend() ? QStringLiteral("限速")
                                                : QStringLiteral("限速：") + site->displayName());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const SpeedLimits now = store.speedLimitsOf(m_siteID);
    m_upload = field(QStringLiteral("上传（KB/s）"), now.upload);
    m_download = field(QStringLiteral("下载（KB/s）"), now.download);
    // The caption is read back from the accessible name that field() set, so the visible label and
    // what a screen reader speaks are the same text.
    for (QLineEdit* each : {m_upload, m_download}) {
        auto* row = new QVBoxLayout;
        row->setSpacing(7);
        row->addWidget(new FieldLabel(each->accessibleName()));
        row->addWidget(new FieldBox(each));
        layout->addLayout(row);
    }
    auto* note = new QLabel(m_siteID.isEmpty()
                                ? QStringLiteral("所有站点的连接共用；站点自己的限速更低时，以站点的为准。")
                                : QStringLiteral("此站点的所有连接共用；全局限速更低时，以全局的为准。"));
    note->setWordWrap(true);
    Theme::setTextColour(note, Theme::muted());
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setFixedWidth(360);
}

SpeedLimitDialog* SpeedLimitDialog::openOver(QWidget* parent, Store& store, const QString& siteID)
{
    auto* dialog = new SpeedLimitDialog(store, siteID, parent);
    // The dialog deletes itself on closing, so a caller must not keep the returned pointer beyond
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QLineEdit* SpeedLimitDialog::field(const QString& caption, qint64 bytesPerSecond)
{
    auto* field = new QLineEdit;
    field->setAccessibleName(caption);
    field->setPlaceholderText(QStringLiteral("不限"));
    // Plain digits whatever the user's locale, as the port field.
    QLocale digits = QLocale::c();
    digits.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    field->setLocale(digits);
    auto* validator = new IntegerValidator(field);
    validator->setLocale(digits);
    field->setValidator(validator);
    // Rounded down to whole KB/s: 1536 shows as 1. 500 shows as 1 too, because 0 would read back
    // as no limit. A limit of 0 leaves the field empty, with the placeholder showing.
    if (bytesPerSecond > 0)
        field->setText(QString::number(std::max<qint64>(bytesPerSecond / kib, 1)));
    return field;
}

SpeedLimits SpeedLimitDialog::limits() const
{
    const auto read = [](const QLineEdit* field) {
        const qint64 kilobytes = field->locale().toLongLong(field->text());
        // Text that doesn't parse, such as an empty field, arrives here as 0. Clamping before the
        // multiplication keeps the product within qint64; 200 becomes 204800.
        return std::clamp<qint64>(kilobytes, 0, std::numeric_limits<qint64>::max() / kib) * kib;
    };
    return SpeedLimits{read(m_upload), read(m_download)};
}

void SpeedLimitDialog::accept()
{
    // Stored first: QDialog::accept() emits accepted(), and its listeners should find the new
    // limits in Store.
    m_store.setSpeedLimits(m_siteID, limits());
    QDialog::accept();
}
