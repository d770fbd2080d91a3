/*
 * Mirrors a view's selected rows and an outside set of ids in both directions. A selection change
 * goes through push to the write callback; pull reads the set and rebuilds the selection, with
 * m_pulling raised so that the resulting signal is not written back. Around a model reset,
 * rememberCurrent notes the current row before the rows go; pull must then run before
 * restoreCurrent, whose fallback is taken from the new selection.
 */
#include "ui/widgets/SelectionSync.h"

#include "ui/widgets/ItemRoles.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScopedValueRollback>

#include <algorithm>

SelectionSync::SelectionSync(QAbstractItemView* view, Read read, Write write)
    : QObject(view), m_view(view), m_read(std::move(read)), m_write(std::move(write))
{
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     &SelectionSync::push);
    // A new listing clears the view's selection and current row without a
    // signal; show the Store's selection again (the Store prunes it right
    // after) and the same current row.
    QObject::connect(view->model(), &QAbstractItemModel::modelAboutToBeReset, this,
                     &SelectionSync::rememberCurrent);
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, this, [this] {
        pull();
        restoreCurrent();
    });
    pull();
}

void SelectionSync::rememberCurrent()
{
    const QModelIndex current = m_view->currentIndex();
    // Without a current row the id comes out empty and the column is -1, which the next line
    // raises to 0.
    m_currentId = current.siblingAtColumn(0).data(ItemRoles::id).toString();
    m_currentColumn = std::max(0, current.column());
}

void SelectionSync::restoreCurrent()
{
    QItemSelectionModel* selection = m_view->selectionModel();
    QModelIndex current;
    const QAbstractItemModel* model = m_view->model();
    for (int row = 0; row < model->rowCount() && !current.isValid() && !m_currentId.isEmpty(); ++row) {
        if (model->index(row, 0).data(ItemRoles::id).toString() == m_currentId)
            current = model->index(row, m_currentColumn);
    }
    if (!current.isValid()) {
        QModelIndexList rows = selection->selectedRows();
        if (rows.isEmpty())
            return;
        // selectedRows() promises no order; sorting puts the topmost row first.
        std::sort(rows.begin(), rows.end());
        current = rows.constFirst();
    }
    // NoUpdate moves the current row and leaves the selection as pull made it.
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

QSet<QString> SelectionSync::shownIds() const
{
    QSet<QString> ids;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids.insert(row.data(ItemRoles::id).toString());
    return ids;
}

void SelectionSync::push()
{
    if (!m_pulling)
        m_write(shownIds());
}

void SelectionSync::pull()
{
    const QSet<QString> wanted = m_read();
    // Stopping when both sides agree avoids rebuilding the selection after each of the view's own
    // clicks.
    if (wanted == shownIds())
        return;
    const QScopedValueRollback guard(m_pulling, true);
    QAbstractItemModel* model = m_view->model();
    QItemSelection selection;
    int first = -1; // start of the run of wanted rows being collected
    const int rows = model->rowCount();
    // Runs one step past the last row so that a run reaching the end is closed too: of 5 rows,
    // wanted rows 1, 2 and 4 become the ranges 1 to 2 and 4 to 4.
    for (int row = 0; row <= rows; ++row) {
        const bool take = row < rows && wanted.contains(model->index(row, 0).data(ItemRoles::id).toString());
        if (take && first < 0)
            first = row;
        if (!take && first >= 0) {
            selection.select(model->index(first, 0), model->index(row - 1, 0));
            first = -1;
        }
    }
    // One call replaces the old selection; wanted ids that have no row are left out.
    m_view->selectionModel()->select(selection,
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
