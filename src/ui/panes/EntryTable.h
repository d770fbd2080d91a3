#pragma once

#include "model/EntrySort.h"

#include <QSet>
#include <QString>
#include <QTableView>
#include <functional>
#include <optional>

class QAbstractItemModel;
class QMimeData;

// The table of a file pane: name, size and date columns (and the optional
// ones, see OptionalColumns), several rows selectable. A context menu or a double-click acts on the clicked
// row, or on the whole selection when the clicked row is part of it. A right-click leaves the selection
// alone. Rows drag as the model's entries; drops of one type may be taken, onto a folder row or onto the
// table as a whole.
class EntryTable final : public QTableView {
    Q_OBJECT

public:
    explicit EntryTable(QAbstractItemModel* model, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EntryTable)

    // Takes drops carrying mimeType: while one is dragged over, the folder
    // row under the cursor shows as the target, or else the whole table; a
    // drop calls dropped with the target folder row's id, or an empty one
    // for the table.
    using DropHandler = std::function<void(const QMimeData& data, const QString& folderID)>;
    void takeDrops(const QString& mimeType, DropHandler dropped);
    // While a drop is dragged over: its target (empty: the whole table).
    std::optional<QString> dropTarget() const;

    // Shows sort in the header; a click on a column's title chooses another
    // (sortChosen), which shows once the rows are in it.
    void showSort(const EntrySort& sort);

Q_SIGNALS:
    void sortChosen(const EntrySort& sort);
    // ids: the rows acted on (empty when the click hit no row).
    void menuRequested(const QSet<QString>& ids, const QPoint& globalPos);
    void rowsActivated(const QSet<QString>& ids);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End go to the first and the last row, as in file managers.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSet<QString> actedOn(const QModelIndex& clicked) const;
    QModelIndex folderAt(const QPoint& pos) const; // the folder row's first cell there, if any
    void showDropTarget(const QPoint& pos);
    void clearDropTarget();
    // Accepts event as a copy when it carries the type taken.
    bool takesDrop(QDropEvent* event);

    QString m_dropType;
    DropHandler m_dropped;
    bool m_dragOver = false;
    QPersistentModelIndex m_dropRow; // the folder row under a drag, if any
    bool m_showingSort = false;
    EntrySort m_sort; // the order shown
};
