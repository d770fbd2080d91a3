/*
 * Leaves the label to the style and paints the box, the tick and the focus ring itself. The style
 * still decides where the box goes: indicatorRect asks it, and paintEvent builds both box and ring
 * from that answer, so they move together.
 */
#include "ui/widgets/CheckBox.h"

#include "ui/theme/Theme.h"
#include "ui/widgets/AlignedStroke.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setFont(Theme::body());
    Theme::setTextColour(this, Theme::text());
}

QRect CheckBox::indicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawControl(QStyle::CE_CheckBoxLabel, label);

    painter.setRenderHint(QPainter::Antialiasing);
    // A two-point edge just inside the indicator's square.
    const AlignedStroke edgeStroke = AlignedStroke::inside(painter, indicatorRect(), 2);
    // The path runs along the middle of the stroke: for a 16-point square at scale 1 it goes from
    // 1 to 15, and the two-point edge covers 0 to 2 on the left.
    const QRectF box = edgeStroke.path;
    QPainterPath outline;
    outline.addRoundedRect(box, 3, 3);
    QColor edge = Theme::muted();
    QColor fill = Theme::accent();
    if (!isEnabled()) {
        edge.setAlphaF(0.5f);
        fill.setAlphaF(0.5f);
    }
    if (isChecked()) {
        painter.fillPath(outline, fill);
        QPainterPath tick;
        // The tick's points are shares of the box, so it grows with the indicator.
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        QPen pen(Theme::bg(), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(tick, pen);
    } else {
        painter.fillPath(outline, Theme::panel());
        painter.strokePath(outline, QPen(edge, edgeStroke.width));
    }
    if (hasFocus()) {
        // One point wide, a point outside the indicator.
        const AlignedStroke ringStroke =
            AlignedStroke::inside(painter, QRectF(indicatorRect()).adjusted(-2, -2, 2, 2), 1);
        QPainterPath ring;
        ring.addRoundedRect(ringStroke.path, 5, 5);
        painter.strokePath(ring, QPen(Theme::accent(), ringStroke.width));
    }
}
