/*
 * Lays out and paints a transfer job's row, and handles the mouse on its cancel button. Nothing
 * here is a real widget: paint() draws the button at cancelRect(), and editorEvent() and
 * helpEvent() test the pointer against that same rect. rowHeight() is the other shared measure,
 * used by the size hint, the button and the painting, so a change to the layout has to go through
 * these two. The data comes from the model's roles, and a click leaves as cancelClicked() with the
 * job's id.
 */
#include "ui/transfers/TransferDelegate.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/widgets/ItemRoles.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int sidePadding = 12;
constexpr int bottomPadding = 12;
constexpr int spacing = 10; // row to bar, bar to the next job's row, and within the row
constexpr int lineGap = 3;  // name to message
constexpr int iconSize = 18;
constexpr int barHeight = 6;
constexpr int cancelSize = 18;

// The height of the icon and text part, without the bar: the name and message lines with their
// gap, or the icon if that is taller. paint() stacks the two lines in the same way.
int rowHeight()
{
    return std::max(iconSize, QFontMetrics(Theme::bodyStrong()).height() + lineGap +
                                  QFontMetrics(Theme::meta()).height());
}

} // namespace

TransferDelegate::TransferDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

TransferDelegate::Colours TransferDelegate::colours(TransferPhase phase)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // phase that isn't listed.
    switch (phase) {
    case TransferPhase::failed:
        return {Theme::err(), Theme::err()};
    case TransferPhase::paused:
        // Greyed: nothing moves until the user continues it.
        return {Theme::muted(), Theme::muted()};
    case TransferPhase::copying:
    case TransferPhase::waitingForLink:
    case TransferPhase::waitingForSpace:
    case TransferPhase::done:
    case TransferPhase::doneInPlace:
    case TransferPhase::doneRestarted:
        break;
    }
    return {Theme::accent(), Theme::muted()};
}

// The reference points into m_icons, and a later insertion may move the entries. Use it at once,
// as paint() does, and don't hold it across another call.
const QIcon& TransferDelegate::icon(bool upload, const QColor& tint) const
{
    // The 32 bits of the colour move up by one and the lowest bit holds the direction, hence the
    // 64-bit key. Upload and download in the same tint differ only in that bit.
    const quint64 key = quint64(tint.rgba()) << 1 | quint64(upload);
    auto found = m_icons.find(key);
    if (found == m_icons.end())
        found = m_icons.insert(
            key, Icons::tinted(upload ? Icons::Shape::upload : Icons::Shape::download, tint, iconSize));
    return *found;
}

QSize TransferDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The last job carries the list's bottom padding instead of the spacing.
    const bool last = index.row() == index.model()->rowCount() - 1;
    return {0, rowHeight() + spacing + barHeight + (last ? bottomPadding : spacing)};
}

QRect TransferDelegate::cancelRect(const QRect& item)
{
    // Centred on the icon and text part, not on the whole item, which also includes the bar and
    // the padding.
    const int middle = item.top() + rowHeight() / 2;
    // QRect::right() is the last column inside the rect, hence the + 1. For an item from 0 with
    // width 300, right() is 299 and the button starts at 270; it ends at 287, leaving 12 columns
    // free.
    return {item.right() - sidePadding - cancelSize + 1, middle - cancelSize / 2, cancelSize, cancelSize};
}

bool TransferDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (index.data(TransferListModel::runningRole).toBool() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick)) {
        // The cast relies on the event types checked above. The position and option.rect are both
        // in viewport coordinates, so they compare directly.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            cancelRect(option.rect).contains(mouse->position().toPoint())) {
            // Pressed and released on the button: the release acts.
            if (event->type() == QEvent::MouseButtonRelease)
                Q_EMIT cancelClicked(index.data(ItemRoles::id).toString());
            // Presses and double-clicks on the button count as handled too, so the base class
            // doesn't act on them.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool TransferDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.data(TransferListModel::runningRole).toBool() &&
        cancelRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("取消"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TransferDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    painter->save();
    const QRect area = option.rect.adjusted(sidePadding, 0, -sidePadding, 0);
    const QRect row(area.left(), area.top(), area.width(), rowHeight());
    const bool upload = index.data(TransferListModel::uploadRole).toBool();
    const Colours look = colours(index.data(TransferListModel::phaseRole).value<TransferPhase>());
    const bool running = index.data(TransferListModel::runningRole).toBool();

    icon(upload, look.icon)
        .paint(painter, QRect(row.left(), row.center().y() - iconSize / 2, iconSize, iconSize));

    // A running job's cancel button: a ring with a cross, at the right end.
    QRect doneArea = row;
    if (running) {
        const QRectF button = QRectF(cancelRect(option.rect)).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Theme::muted(), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(button);
        // The button's 18 pixels less 1.5 on each side leave a ring 15 wide, so an arm is 3 and
        // the cross spans 6 by 6.
        const double arm = button.width() * 0.2;
        const QPointF centre = button.center();
        painter->drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter->drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
        painter->restore();
        // The bytes text ends one spacing before the button; without a button it reaches the row's
        // right edge.
        doneArea.setRight(row.right() - cancelSize - spacing);
    }

    const QString done = index.data(TransferListModel::doneTextRole).toString();
    const QFontMetrics doneMetrics(Theme::path());
    // Counts everything taken at the right end: the text, plus the 28 pixels for button and
    // spacing while the job runs.
    const int doneWidth = doneMetrics.horizontalAdvance(done) + (row.right() - doneArea.right());
    painter->setFont(Theme::path());
    painter->setPen(Theme::muted());
    painter->drawText(doneArea, Qt::AlignRight | Qt::AlignVCenter, done);

    const QFontMetrics nameMetrics(Theme::bodyStrong());
    const QFontMetrics messageMetrics(Theme::meta());
    const int textLeft = row.left() + iconSize + spacing;
    // In an item 300 wide, row.right() is 287 and textLeft 40. A running job with 80 pixels of
    // bytes text has a doneWidth of 108, which leaves 129 for the name. In a very narrow list the
    // result would be negative, so it stops at 0.
    const int textWidth = std::max(0, row.right() - doneWidth - spacing - textLeft);
    const QRect nameLine(textLeft, row.top(), textWidth, nameMetrics.height());
    const QRect messageLine(textLeft, nameLine.bottom() + 1 + lineGap, textWidth, messageMetrics.height());
    painter->setFont(Theme::bodyStrong());
    painter->setPen(Theme::text());
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    const QString message = index.data(TransferListModel::lineRole).toString();
    painter->setFont(Theme::meta());
    painter->setPen(look.message);
    painter->drawText(messageLine, Qt::AlignLeft | Qt::AlignVCenter,
                      messageMetrics.elidedText(message, Qt::ElideRight, textWidth));

    // A rounded track with the accent fill, drawn here: the style's own bar
    // has no visible track on the raised surface at this height.
    const QRectF track(area.left(), row.bottom() + 1 + spacing, area.width(), barHeight);
    const double fill = index.data(TransferListModel::progressRole).toDouble();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QColor trackColour = Theme::line();
    trackColour.setAlphaF(0.35f);
    painter->setBrush(trackColour);
    painter->drawRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
    if (fill > 0) {
        QRectF done = track;
        // Never narrower than the bar is high, so the rounded ends keep their shape: 1% of a track
        // 276 wide would be 2.76 pixels, and 6 are drawn.
        done.setWidth(std::max(double(barHeight), track.width() * fill));
        painter->setBrush(Theme::accent());
        painter->drawRoundedRect(done, barHeight / 2.0, barHeight / 2.0);
    }
    // Pairs with the save() at the top; the view uses this painter for the next rows too.
    painter->restore();
}
