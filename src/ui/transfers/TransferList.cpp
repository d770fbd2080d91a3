#include "ui/transfers/TransferList.h"

#include "ui/theme/Theme.h"
#include "ui/widgets/ItemRoles.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TransferList::TransferList(QWidget* parent) : QListView(parent)
{
    setSelectionMode(NoSelection);
    setFocusPolicy(Qt::StrongFocus);
}

void TransferList::showRing(bool shown)
{
    if (shown == m_ringShown)
        return;
    m_ringShown = shown;
    viewport()->update();
}

void TransferList::placeCursor(const QString& id)
{
    if (!model())
        return;
    const int rows = model()->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = model()->index(row, 0);
        if (at.data(ItemRoles::id).toString() == id)
            return moveCursorTo(at);
    }
    moveCursorTo(model()->index(0, 0));
}

void TransferList::setEmptyText(const QString& text)
{
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    viewport()->update();
}

void TransferList::moveCursorTo(const QModelIndex& row)
{
    if (!row.isValid())
        return;
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    scrollTo(row);
}

void TransferList::focusInEvent(QFocusEvent* event)
{
    // Back from its own menu or another window, the list looks as it did.
    if (event->reason() == Qt::MouseFocusReason)
        showRing(false);
    else if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        showRing(true);
    // The cursor follows its job down as newer jobs arrive at the top: by the
    // time Tab comes back it may be far out of view. The keyboard starts
    // where the eye is.
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && model() && !viewport()->rect().intersects(visualRect(currentIndex()))) {
        const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
        moveCursorTo(top.isValid() ? top : model()->index(0, 0));
    }
    QListView::focusInEvent(event);
}

void TransferList::mousePressEvent(QMouseEvent* event)
{
    showRing(false);
    QListView::mousePressEvent(event);
}

void TransferList::keyPressEvent(QKeyEvent* event)
{
    showRing(true);
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (current.isValid() && event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        Q_EMIT cancelRequested(current.data(ItemRoles::id).toString());
        return;
    }
    const bool menuKey = (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (current.isValid() && menuKey) {
        // At the job under the cursor, where a right-click on it would open it.
        Q_EMIT customContextMenuRequested(visualRect(current).center());
        return;
    }
    QListView::keyPressEvent(event);
}

bool TransferList::event(QEvent* event)
{
    // Some platforms follow the menu key with a menu event of their own:
    // the key has opened the menu already.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void TransferList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (model() && model()->rowCount() == 0) {
        // Where the section's own "还没有传输任务" would stand.
        QPainter painter(viewport());
        painter.setFont(Theme::meta());
        painter.setPen(Theme::muted());
        painter.drawText(viewport()->rect().adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                         m_emptyText);
        return;
    }
    const QModelIndex current = currentIndex();
    if (!m_ringShown || !hasFocus() || !current.isValid())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(visualRect(current)).adjusted(4.75, 0.75, -4.75, -4.75);
    painter.drawRoundedRect(ring, 6, 6);
}
