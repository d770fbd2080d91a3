#pragma once

#include <QSet>
#include <QString>
#include <QTableView>

class QAbstractItemModel;

// The table of a file pane: name, size and date columns, several rows
// selectable. A context menu or a double-click acts on the clicked row, or
// on the whole selection when the clicked row is part of it. A right-click
// leaves the selection alone.
class EntryTable final : public QTableView {
    Q_OBJECT

public:
    explicit EntryTable(QAbstractItemModel* model, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EntryTable)

Q_SIGNALS:
    // ids: the rows acted on (empty when the click hit no row).
    void menuRequested(const QSet<QString>& ids, const QPoint& globalPos);
    void rowsActivated(const QSet<QString>& ids);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QSet<QString> actedOn(const QModelIndex& clicked) const;
};
