/*
 * Filters mouse events on the viewport, where they arrive before the view handles them; the guard
 * is the view's child and goes with it.
 */
#include "ui/widgets/RightClickGuard.h"

#include <QAbstractItemView>
#include <QMouseEvent>

void RightClickGuard::install(QAbstractItemView* view)
{
    view->viewport()->installEventFilter(new RightClickGuard(view));
}

bool RightClickGuard::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // True stops the event here. The context menu event has a type of its own and passes.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
        return false;
    }
}
