#include "ui/widgets/EqualHeights.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

// The height the widget's content needs at its present width.
int neededHeight(const QWidget& widget)
{
    const int height =
        widget.hasHeightForWidth() ? widget.heightForWidth(widget.width()) : widget.sizeHint().height();
    return std::max(height, widget.minimumSizeHint().height());
}

} // namespace

void EqualHeights::install(const QList<QWidget*>& widgets)
{
    if (!widgets.isEmpty())
        new EqualHeights(widgets);
}

EqualHeights::EqualHeights(const QList<QWidget*>& widgets) : QObject(widgets.first())
{
    for (QWidget* widget : widgets) {
        m_widgets.append(widget);
        widget->installEventFilter(this);
    }
    level();
}

bool EqualHeights::eventFilter(QObject*, QEvent* event)
{
    // A new width can change what a widget needs, and so can new content.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        level();
    return false;
}

void EqualHeights::level()
{
    int tallest = 0;
    for (const QWidget* widget : std::as_const(m_widgets)) {
        if (widget)
            tallest = std::max(tallest, neededHeight(*widget));
    }
    for (QWidget* widget : std::as_const(m_widgets)) {
        if (widget && widget->minimumHeight() != tallest)
            widget->setMinimumHeight(tallest);
    }
}
