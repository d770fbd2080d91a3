/*
 * Turns clicks, keys and drops on a file table into signals and one callback that carry entry ids
 * rather than row numbers. Sorting runs in a loop: a header click only emits sortChosen, and the
 * owner answers with showSort. The drag handlers keep the current target in m_dragOver and
 * m_dropRow, which paintEvent draws over the rows and dropTarget reports. Drops are refused until
 * takeDrops has named a type.
 */
#include "ui/panes/EntryTable.h"

#include "ui/panes/EntryTableModel.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ItemRoles.h"
#include "ui/widgets/RightClickGuard.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolTip>

EntryTable::EntryTable(QAbstractItemModel* model, QWidget* parent) : QTableView(parent)
{
    setModel(model);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setFont(Theme::body());
    setContextMenuPolicy(Qt::CustomContextMenu);
    RightClickGuard::install(this);
    setDragEnabled(true);
    // DragOnly also switches the accepting of drops off, so takeDrops must run after this to
    // switch it on again.
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::CopyAction);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(28);

    QHeaderView* header = horizontalHeader();
    header->setFont(Theme::meta());
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The rows come sorted from Store: the header only shows the order and
    // asks for another. No column is sorted at first.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, this,
                     [this](int column, Qt::SortOrder order) {
                         // Set while showSort moves the arrow, which emits this same signal;
                         // without the test each order shown would go out again as a user's
                         // choice.
                         if (m_showingSort)
                             return;
                         // The header has already moved its arrow when this runs. A click on the
                         // date column (2) is sortable and goes out as a choice; one on
                         // permissions (3) is not, so the arrow is put back from m_sort.
                         if (EntryTableModel::sortable(column))
                             Q_EMIT sortChosen(EntryTableModel::sortOf(column, order));
                         else
                             showSort(m_sort); // the optional columns keep the order shown
                     });
    header->setHighlightSections(false);
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(EntryTableModel::nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(EntryTableModel::sizeColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(EntryTableModel::dateColumn, QHeaderView::Fixed);
    header->resizeSection(EntryTableModel::sizeColumn, 88);
    header->resizeSection(EntryTableModel::dateColumn, 148);
    for (const int column : {EntryTableModel::permissionsColumn, EntryTableModel::ownersColumn}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, 110);
    }

    // For a scroll area pos is in viewport coordinates, which is what indexAt expects and why the
    // viewport, not the table, maps it to the screen.
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Q_EMIT menuRequested(actedOn(indexAt(pos)), viewport()->mapToGlobal(pos));
    });
    QObject::connect(this, &QAbstractItemView::doubleClicked, this,
                     [this](const QModelIndex& index) { Q_EMIT rowsActivated(actedOn(index)); });
}

void EntryTable::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad arrives with KeypadModifier set, so that bit is masked out first. Return
    // with Ctrl, Shift or Alt goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
        Q_EMIT rowsActivated(actedOn(currentIndex()));
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex EntryTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The table's own Home and End stay in the row; with Control they leave it.
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void EntryTable::showSort(const EntrySort& sort)
{
    // The rollback restores the flag when the method ends, after setSortIndicator has sent its
    // signal. A sort with no column of its own gives column -1, which shows no arrow.
    const QScopedValueRollback guard(m_showingSort, true);
    m_sort = sort;
    horizontalHeader()->setSortIndicator(EntryTableModel::sortColumn(sort),
                                         sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool EntryTable::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && index.column() == EntryTableModel::nameColumn) {
        // The name when it is cut (the cell less the icon and the margins
        // around them), and what the model says of it (a link's target).
        QStringList lines;
        const QString name = index.data().toString();
        // A cell 300 pixels wide with a 16 pixel icon leaves 300 - 16 - 16 = 268 for the text; a
        // name wider than that counts as cut.
        const int room = visualRect(index).width() - iconSize().width() - 16;
        // Measured in the font the model gives this cell, as the table's own font could give
        // another width.
        const QFontMetricsF metrics(index.data(Qt::FontRole).value<QFont>());
        if (metrics.horizontalAdvance(name) > room)
            lines << name;
        const QString more = index.data(Qt::ToolTipRole).toString();
        if (!more.isEmpty())
            lines << more;
        if (!lines.isEmpty()) {
            // Given the cell's rectangle, Qt hides the tip once the mouse leaves the cell.
            QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), viewport(),
                               visualRect(index));
            return true;
        }
    }
    QToolTip::hideText();
    // Reached when there is nothing to tell, such as a name that fits and is no link. Returning
    // true keeps the base class from showing a tip of its own.
    event->ignore();
    return true;
}

QSet<QString> EntryTable::actedOn(const QModelIndex& clicked) const
{
    if (!clicked.isValid())
        return {};
    // With rows A and B selected, a click on B gives both ids, while a click on C gives C alone
    // and leaves A and B selected.
    if (!selectionModel()->isRowSelected(clicked.row(), clicked.parent()))
        return {clicked.siblingAtColumn(0).data(ItemRoles::id).toString()};
    QSet<QString> ids;
    const QModelIndexList rows = selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids.insert(row.data(ItemRoles::id).toString());
    return ids;
}

void EntryTable::takeDrops(const QString& mimeType, DropHandler dropped)
{
    // The table holds one type and one handler, so a second call replaces the first. An empty type
    // makes takesDrop refuse every drag.
    m_dropType = mimeType;
    m_dropped = std::move(dropped);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QModelIndex EntryTable::folderAt(const QPoint& pos) const
{
    // Blank space gives an invalid index, and so does its sibling. Blank space and file rows
    // therefore both come out as no folder, which callers read as the whole table.
    const QModelIndex index = indexAt(pos).siblingAtColumn(0);
    return index.isValid() && index.data(ItemRoles::isFolder).toBool() ? index : QModelIndex();
}

std::optional<QString> EntryTable::dropTarget() const
{
    // Three answers are kept apart: no value without a drag, an empty string for the whole table,
    // and otherwise the folder row's id.
    if (!m_dragOver)
        return std::nullopt;
    return m_dropRow.isValid() ? m_dropRow.data(ItemRoles::id).toString() : QString();
}

void EntryTable::showDropTarget(const QPoint& pos)
{
    const QModelIndex folder = folderAt(pos);
    // Move events come in quick succession, so the table is repainted only when the target
    // changes. The first event over blank space still gets through, because m_dragOver is false
    // then.
    if (m_dragOver && m_dropRow == folder)
        return;
    m_dragOver = true;
    // Held as a persistent index: if the model is reset during a drag it turns invalid, and the
    // target falls back to the whole table instead of a wrong row.
    m_dropRow = folder;
    viewport()->update();
}

void EntryTable::clearDropTarget()
{
    m_dragOver = false;
    m_dropRow = QPersistentModelIndex();
    viewport()->update();
}

bool EntryTable::takesDrop(QDropEvent* event)
{
    if (m_dropType.isEmpty() || !event->mimeData()->hasFormat(m_dropType)) {
        event->ignore();
        return false;
    }
    // Whatever the source offers, a drop copies.
    event->setDropAction(Qt::CopyAction);
    // A plain accept keeps the copy action just set; acceptProposedAction would bring back the
    // action the source proposed.
    event->accept();
    return true;
}

// The base class would ask the model about the drop, so none of the four drag handlers calls it.
void EntryTable::dragEnterEvent(QDragEnterEvent* event)
{
    if (takesDrop(event))
        showDropTarget(event->position().toPoint());
}

void EntryTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (takesDrop(event))
        showDropTarget(event->position().toPoint());
}

void EntryTable::dragLeaveEvent(QDragLeaveEvent* event)
{
    clearDropTarget();
    event->accept();
}

void EntryTable::dropEvent(QDropEvent* event)
{
    // Cleared first, so the highlight state is gone even when the drop is refused, and before the
    // handler runs.
    clearDropTarget();
    if (!takesDrop(event))
        return;
    // Looked up again from the drop position, since clearDropTarget has just emptied m_dropRow.
    const QModelIndex folder = folderAt(event->position().toPoint());
    if (m_dropped)
        m_dropped(*event->mimeData(), folder.isValid() ? folder.data(ItemRoles::id).toString() : QString());
}

void EntryTable::paintEvent(QPaintEvent* event)
{
    // The rows are painted first, as they would otherwise cover the highlight.
    QTableView::paintEvent(event);
    if (!m_dragOver)
        return;
    // The target: the folder row under the cursor, or the whole table.
    QRect target = viewport()->rect();
    if (m_dropRow.isValid()) {
        // This is the rectangle of the first cell only, so the target takes its top and height but
        // the full width of the viewport.
        const QRect first = visualRect(m_dropRow);
        target = QRect(0, first.top(), viewport()->width(), first.height());
    }
    QPainter painter(viewport());
    QColor fill = Theme::accent();
    fill.setAlpha(48);
    painter.fillRect(target, fill);
    painter.setPen(QPen(Theme::accent(), 2));
    // The pen is 2 pixels wide and centred on the line it draws, so an inset of 1 keeps the whole
    // stroke inside the target.
    painter.drawRect(target.adjusted(1, 1, -1, -1));
}
