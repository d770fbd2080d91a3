/*
 * Sets up a read-only table whose whole rows are selected, and turns mouse gestures into signals
 * that carry row ids instead of indexes. Both the context menu and the double-click pass through
 * actedOn, so they agree on which rows are meant.
 */
#include "ui/EntryTable.h"

#include "ui/EntryTableModel.h"
#include "ui/ItemRoles.h"
#include "ui/RightClickGuard.h"
#include "ui/Theme.h"

#include <QHeaderView>

EntryTable::EntryTable(QAbstractItemModel* model, QWidget* parent) : QTableView(parent)
{
    // Comes first: the per-column header calls below need the model's sections to exist.
    setModel(model);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setFont(Theme::body());
    setContextMenuPolicy(Qt::CustomContextMenu);
    RightClickGuard::install(this);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(28);

    QHeaderView* header = horizontalHeader();
    header->setFont(Theme::meta());
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(40);
    // The name column takes what the two fixed ones leave: in a viewport 600 wide, 600 - 88 - 148
    // = 364.
    header->setSectionResizeMode(EntryTableModel::nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(EntryTableModel::sizeColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(EntryTableModel::dateColumn, QHeaderView::Fixed);
    header->resizeSection(EntryTableModel::sizeColumn, 88);
    header->resizeSection(EntryTableModel::dateColumn, 148);

    // For a scroll area this position is in viewport coordinates, which is what indexAt expects;
    // mapping it through the table itself would shift the menu by the header's height.
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Q_EMIT menuRequested(actedOn(indexAt(pos)), viewport()->mapToGlobal(pos));
    });
    QObject::connect(this, &QAbstractItemView::doubleClicked, this,
                     [this](const QModelIndex& index) { Q_EMIT rowsActivated(actedOn(index)); });
}

QSet<QString> EntryTable::actedOn(const QModelIndex& clicked) const
{
    if (!clicked.isValid())
        return {};
    // A row outside the selection is acted on alone, and the selection stays as it was. With rows
    // A and B selected, a click on C gives {C}, and a click on A gives {A, B}.
    if (!selectionModel()->isRowSelected(clicked.row(), clicked.parent()))
        return {clicked.siblingAtColumn(0).data(ItemRoles::id).toString()};
    QSet<QString> ids;
    // One index per selected row, in column 0, so each row is read once and not once per cell.
    const QModelIndexList rows = selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids.insert(row.data(ItemRoles::id).toString());
    return ids;
}
