#pragma once

#include "model/LocalItem.h"
#include "model/RemoteItem.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <optional>

// One listing (local or remote) as a three-column table: name with a folder
// or file icon, size ("—" for folders) and modification time ("—" when
// unknown). Rows follow the listing's order until a column is sorted:
// folders stay first, then the rows go by the column's value. Names that
// begin with a dot are left out while hidden entries are not shown.
class EntryTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { nameColumn, sizeColumn, dateColumn, columnTotal };

    explicit EntryTableModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EntryTableModel)

    void setEntries(const QList<LocalItem>& items);
    void setEntries(const QList<RemoteItem>& items);
    void setHiddenShown(bool shown);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows drag as their entries: remote paths, or local files' URLs.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    // column -1: the listing's own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Row {
        QString id;
        QString name;
        bool isDir = false;
        qint64 size = 0;
        std::optional<QDateTime> modified;
    };

    template <typename Entry> void assign(const QList<Entry>& items);
    void arrange();
    QVariant cellText(const Row& row, int column) const;

    QList<Row> m_listed; // in the listing's order
    QList<Row> m_rows;   // as shown
    bool m_hiddenShown = true;
    bool m_remote = false; // what the rows are, as the last setEntries gave them
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};
