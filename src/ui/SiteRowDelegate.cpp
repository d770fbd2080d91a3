/*
 * Draws a site's row as two lines of text, with a rounded highlight behind them when selected, and
 * tells the view how high such a row is. sizeHint and paint keep no state between calls; what ties
 * them together is the spacing constants and the two Theme fonts. A change to the layout in paint
 * needs the same change in sizeHint, or the text is clipped or leaves empty space.
 */
#include "ui/SiteRowDelegate.h"

#include "ui/SiteListModel.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int inset = 8;      // highlight to the list's edges
constexpr int textInset = 10; // text to the highlight's edges
constexpr int gap = 4;        // between the two lines, and above and below them
constexpr int rowSpacing = 2; // above and below the highlight

} // namespace

QSize SiteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Adds up what paint lays out: three gaps and two row spacings come to 3 * 4 + 2 * 2 = 16
    // pixels on top of the two font heights.
    const int height = QFontMetrics(Theme::bodyStrong()).height() + gap +
                       QFontMetrics(Theme::meta()).height() + 2 * gap + 2 * rowSpacing;
    // paint takes its width from option.rect, so no width is asked for here.
    return {0, height};
}

void SiteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(inset, rowSpacing, -inset, -rowSpacing);
    if (option.state & QStyle::State_Selected) {
        QPainterPath outline;
        outline.addRoundedRect(box, 6, 6);
        // The Active colour group is named outright, so the highlight keeps its colour when the
        // window loses focus.
        painter->fillPath(outline, option.palette.color(QPalette::Active, QPalette::Highlight));
    }

    const QRect textBox = box.adjusted(textInset, gap, -textInset, -gap);
    const QFontMetrics nameMetrics(Theme::bodyStrong());
    const QFontMetrics endpointMetrics(Theme::meta());
    const QRect nameLine(textBox.left(), textBox.top(), textBox.width(), nameMetrics.height());
    // QRect::bottom() is the last row of pixels inside, hence the + 1: a name line at 6 with
    // height 16 has its bottom at 21, and the endpoint starts at 26.
    const QRect endpointLine(textBox.left(), nameLine.bottom() + 1 + gap, textBox.width(),
                             endpointMetrics.height());

    painter->setFont(Theme::bodyStrong());
    painter->setPen(Theme::text());
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameLine.width()));
    painter->setFont(Theme::meta());
    painter->setPen(Theme::muted());
    painter->drawText(endpointLine, Qt::AlignLeft | Qt::AlignVCenter,
                      endpointMetrics.elidedText(index.data(SiteListModel::endpointRole).toString(),
                                                 Qt::ElideRight, endpointLine.width()));
    painter->restore();
}
