/*
 * Measures and paints list rows from the model's roles alone, without access to the sites
 * themselves. sizeHint() and paint() add up the same fonts, gaps and insecure flag separately, so
 * a change to the layout must be made in both or lines will be cut off or leave a hole.
 */
#include "ui/sites/SiteRowDelegate.h"

#include "ui/sites/SiteListModel.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int inset = 8;      // highlight to the list's edges
constexpr int textInset = 10; // text to the highlight's edges
constexpr int gap = 4;        // between the lines, and above and below them
constexpr int rowSpacing = 2; // above and below the highlight
constexpr int dot = 8;        // the connected site's mark

} // namespace

QString SiteRowDelegate::insecureText()
{
    return QStringLiteral("不校验主机密钥");
}

QSize SiteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // With a name font 20 high and a meta font 16 high this is 20 + 4 + 16 + 8 + 4 = 52, and 72
    // with the third line. paint() takes off 4 for the spacing and 8 for the gaps, which leaves
    // the 40 that the two lines and their gap fill.
    int height = QFontMetrics(Theme::bodyStrong()).height() + gap + QFontMetrics(Theme::meta()).height() +
                 2 * gap + 2 * rowSpacing;
    if (index.data(SiteListModel::insecureRole).toBool())
        height += gap + QFontMetrics(Theme::meta()).height();
    // No width is asked for; paint() uses the width of the rectangle it is given and elides the
    // text to fit.
    return {0, height};
}

void SiteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    // The view uses one painter for many rows, so pen, brush, font and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(inset, rowSpacing, -inset, -rowSpacing);
    if (option.state & QStyle::State_Selected) {
        QPainterPath outline;
        outline.addRoundedRect(box, 6, 6);
        // The Active group is named explicitly, so the highlight keeps its colour when the window
        // is inactive.
        painter->fillPath(outline, option.palette.color(QPalette::Active, QPalette::Highlight));
    }

    const QRect textBox = box.adjusted(textInset, gap, -textInset, -gap);
    const QFontMetrics nameMetrics(Theme::bodyStrong());
    const QFontMetrics metaMetrics(Theme::meta());
    const bool connected = index.data(SiteListModel::connectedRole).toBool();
    // Room for the dot after the name when connected.
    const int nameRoom = textBox.width() - (connected ? dot + gap * 2 : 0);
    const QRect nameLine(textBox.left(), textBox.top(), textBox.width(), nameMetrics.height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A name line at 10 with
    // height 20 has bottom 29, and the endpoint starts at 34.
    const QRect endpointLine(textBox.left(), nameLine.bottom() + 1 + gap, textBox.width(),
                             metaMetrics.height());

    painter->setFont(Theme::bodyStrong());
    painter->setPen(Theme::text());
    const QString name = nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameRoom);
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (connected) {
        // Measured from the elided name, so the dot follows a short name closely. A name that
        // fills its 184 puts the dot at 192 to 200, just inside the box.
        const int x = nameLine.left() + nameMetrics.horizontalAdvance(name) + gap * 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::accent());
        // center() gives a whole pixel coordinate; the 0.5 moves the dot's centre to the middle of
        // that pixel.
        painter->drawEllipse(QRectF(x, nameLine.center().y() - dot / 2.0 + 0.5, dot, dot));
    }
    painter->setFont(Theme::meta());
    painter->setPen(Theme::muted());
    painter->drawText(endpointLine, Qt::AlignLeft | Qt::AlignVCenter,
                      metaMetrics.elidedText(index.data(SiteListModel::endpointRole).toString(),
                                             Qt::ElideRight, endpointLine.width()));
    if (index.data(SiteListModel::insecureRole).toBool()) {
        const QRect warningLine(textBox.left(), endpointLine.bottom() + 1 + gap, textBox.width(),
                                metaMetrics.height());
        painter->setPen(Theme::muted());
        painter->drawText(warningLine, Qt::AlignLeft | Qt::AlignVCenter,
                          metaMetrics.elidedText(insecureText(), Qt::ElideRight, warningLine.width()));
    }
    painter->restore();
}
