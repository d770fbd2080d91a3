/*
 * Shows permission bits as nine check boxes and an octal number, and keeps the two in step. The
 * number is what counts: mode() reads it alone, a toggled box rewrites it, and typing in it sets
 * the boxes. m_updating marks the time when code sets the boxes, so that they do not write back to
 * the number.
 */
#include "ui/dialogs/PermissionBoxes.h"

#include "ui/widgets/CheckBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

constexpr quint32 highestBit = 0400;

// 0400 → 0, 0001 → 8.
int placeOf(quint32 bit)
{
    // Counts the shifts from 0400 down to bit: 0020 takes four, which is the group's write box.
    // bit must be one of the nine single bits, as the result indexes m_boxes.
    int place = 0;
    for (quint32 at = highestBit; at > bit; at >>= 1)
        ++place;
    return place;
}

} // namespace

PermissionBoxes::PermissionBoxes(std::optional<quint32> initial, QWidget* parent)
    : QWidget(parent), m_number(new QLineEdit)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    const QStringList columns{QStringLiteral("读取"), QStringLiteral("写入"), QStringLiteral("执行")};
    const QStringList rows{QStringLiteral("所有者"), QStringLiteral("所属组"), QStringLiteral("其他人")};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QLabel(columns.at(column)), 0, column + 1, Qt::AlignCenter);
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(rows.at(row)), row + 1, 0);
        for (int column = 0; column < 3; ++column) {
            auto* box = new CheckBox(QString());
            box->setAccessibleName(rows.at(row) + columns.at(column));
            grid->addWidget(box, row + 1, column + 1, Qt::AlignCenter);
            // Boxes are added row by row, so the index is row * 3 + column: row 1, column 2 is 5,
            // and 0400 >> 5 is 0010.
            m_boxes.append(box);
            QObject::connect(box, &QCheckBox::toggled, this, [this] {
                if (m_updating)
                    return;
                // The set-id and sticky bits typed in the number stay.
                quint32 bits = mode().value_or(0) & 07000;
                // Rebuilds the nine lower bits from the boxes: with "4755", clearing the last box
                // gives "4754".
                for (int place = 0; place < m_boxes.size(); ++place) {
                    if (m_boxes.at(place)->isChecked())
                        bits |= highestBit >> place;
                }
                showNumber(bits);
                Q_EMIT changed();
            });
        }
    }
    grid->addWidget(new QLabel(QStringLiteral("数字形式")), 4, 0);
    m_number->setAccessibleName(QStringLiteral("数字形式"));
    // Lets through octal digits alone, which is why mode() need not check the conversion.
    m_number->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,4}")), m_number));
    m_number->setFixedWidth(80);
    grid->addWidget(m_number, 4, 1, 1, 3, Qt::AlignLeft);
    // textEdited fires for typing but not for setText(), so showNumber does not come back here.
    // While the number is too short the boxes stay as they were, yet changed() is still sent.
    QObject::connect(m_number, &QLineEdit::textEdited, this, [this] {
        if (const std::optional<quint32> typed = mode())
            showBoxes(*typed);
        Q_EMIT changed();
    });
    if (initial) {
        showNumber(*initial & 07777);
        showBoxes(*initial & 07777);
    }
}

std::optional<quint32> PermissionBoxes::mode() const
{
    const QString text = m_number->text();
    // "75" may be a number half typed, so it is no mode yet; "755" is.
    if (text.size() < 3)
        return std::nullopt;
    return text.toUInt(nullptr, 8);
}

QCheckBox* PermissionBoxes::box(quint32 bit) const
{
    return m_boxes.at(placeOf(bit));
}

void PermissionBoxes::showNumber(quint32 mode)
{
    // Padded to at least three digits, so that mode() accepts it: 0 becomes "000", 0644 "644" and
    // 04755 "4755".
    m_number->setText(QStringLiteral("%1").arg(mode, mode > 0777 ? 4 : 3, 8, QLatin1Char('0')));
}

void PermissionBoxes::showBoxes(quint32 mode)
{
    // setChecked() emits toggled; without the flag the first box to change would rewrite the
    // number from boxes only partly set.
    m_updating = true;
    for (int place = 0; place < m_boxes.size(); ++place)
        m_boxes.at(place)->setChecked(mode & (highestBit >> place));
    m_updating = false;
}
