/*
 * A tab bar that paints itself as one segmented control and remembers the chosen filter in the
 * settings. A tab's index is its position in the filters array, and filter() and setFilter()
 * translate between the two. Any change of the current tab, by the user or through setFilter(),
 * goes through currentChanged, which saves the choice and then emits filterChanged().
 */
#include "ui/transfers/TransferFilterBar.h"

#include "ui/theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <array>
#include <cmath>

namespace {

// The order here is the order of the tabs. The settings store a filter's text rather than its
// index, so reordering doesn't alter a saved choice.
constexpr std::array<TransferFilter, 4> filters{TransferFilter::all, TransferFilter::inProgress,
                                                TransferFilter::failed, TransferFilter::done};

const QString filterKey = QStringLiteral("pelinor.transfers.filter");
// As high as the bar buttons beside it.
constexpr int padX = 10;
constexpr int padY = 4;
constexpr double radius = 6;

QSettings settings()
{
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

} // namespace

TransferFilterBar::TransferFilterBar(QWidget* parent) : QTabBar(parent)
{
    setFont(Theme::meta());
    setDrawBase(false);
    setExpanding(false);
    setDocumentMode(true);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    // Reached with Tab only; a click chooses a filter without taking the focus.
    setFocusPolicy(Qt::TabFocus);
    for (const TransferFilter filter : filters)
        addTab(title(filter));
    // Restored before the connection below, so that starting up neither writes the settings nor
    // emits filterChanged(). An owner reads the initial choice from filter().
    setFilter(transferFilter::fromText(settings().value(filterKey).toString()));
    QObject::connect(this, &QTabBar::currentChanged, this, [this] {
        settings().setValue(filterKey, transferFilter::toText(filter()));
        Q_EMIT filterChanged(filter());
    });
}

TransferFilter TransferFilterBar::filter() const
{
    const int at = currentIndex();
    // currentIndex() is -1 when there are no tabs; that counts as showing all.
    return at >= 0 && at < int(filters.size()) ? filters.at(size_t(at)) : TransferFilter::all;
}

void TransferFilterBar::setFilter(TransferFilter filter)
{
    for (size_t at = 0; at < filters.size(); ++at) {
        if (filters.at(at) == filter)
            setCurrentIndex(int(at));
    }
}

QSize TransferFilterBar::tabSizeHint(int index) const
{
    const QFontMetricsF metrics(font());
    // Rounded up, so that a title never gets less than its width: 39.2 becomes 40, plus 10 on each
    // side makes 60.
    return {int(std::ceil(metrics.horizontalAdvance(tabText(index)))) + 2 * padX,
            int(std::ceil(metrics.height())) + 2 * padY};
}

QSize TransferFilterBar::minimumTabSizeHint(int index) const
{
    // The titles are never cut.
    return tabSizeHint(index);
}

void TransferFilterBar::paintEvent(QPaintEvent*)
{
    if (count() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it isn't smeared over
    // two rows or columns.
    const QRectF frame = QRectF(tabRect(0).united(tabRect(count() - 1))).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, radius, radius);
    painter.fillPath(outline, Theme::panel());

    // The chosen one filled, clipped to the frame's corners.
    const QRectF chosen = QRectF(tabRect(currentIndex())).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath fill;
    fill.addRect(chosen);
    QColor tint = Theme::accent();
    tint.setAlphaF(0.3f);
    // The intersection matters for the first and last tabs, whose square corners would otherwise
    // stick out of the rounded frame.
    painter.fillPath(fill.intersected(outline), tint);

    painter.setPen(QPen(Theme::line(), 1));
    // Starts at 1: a divider stands at the left edge of each tab but the first, where the outline
    // runs.
    for (int at = 1; at < count(); ++at) {
        const double x = tabRect(at).left() + 0.5;
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    }
    painter.drawPath(outline);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(chosen.adjusted(1.5, 1.5, -1.5, -1.5), radius - 2, radius - 2);
        painter.strokePath(ring, QPen(Theme::accent(), 1.5));
    }

    painter.setFont(font());
    for (int at = 0; at < count(); ++at) {
        painter.setPen(at == currentIndex() ? Theme::text() : Theme::muted());
        painter.drawText(tabRect(at), Qt::AlignCenter, tabText(at));
    }
}

QString TransferFilterBar::title(TransferFilter filter)
{
    switch (filter) {
    case TransferFilter::inProgress:
        return QStringLiteral("进行中");
    case TransferFilter::failed:
        return QStringLiteral("失败");
    case TransferFilter::done:
        return QStringLiteral("完成");
    case TransferFilter::all:
        break;
    }
    return QStringLiteral("全部");
}
