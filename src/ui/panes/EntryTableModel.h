#pragma once

#include "model/EntrySort.h"
#include "model/LocalItem.h"
#include "model/RemoteItem.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <optional>

// One pane's entries (local or remote), in the order given, as a table:
// name with a folder or file icon (a link's own, its target in the name's
// tooltip), size ("—" for folders), modification time ("—" when unknown),
// then the optional columns: permissions ("rwxr-xr-x") and owner/group.
class EntryTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { nameColumn, sizeColumn, dateColumn, permissionsColumn, ownersColumn, columnTotal };

    explicit EntryTableModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EntryTableModel)

    void setEntries(const QList<LocalItem>& items);
    void setEntries(const QList<RemoteItem>& items);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows drag as their entries: remote paths, or local files' URLs.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The column that shows sort's key, or -1 for the listing's order; and back. The optional
    // columns sort by no key (not sortable).
    static int sortColumn(const EntrySort& sort);
    static EntrySort sortOf(int column, Qt::SortOrder order);
    static bool sortable(int column) { return column <= dateColumn; }

private:
    struct Row {
        QString id;
        QString name;
        bool isDir = false;
        qint64 size = 0;
        std::optional<QDateTime> modified;
        bool isLink = false;
        QString linkTarget;
        QString permissions;
        QString owners;
    };

    template <typename Entry> void assign(const QList<Entry>& items);
    QVariant cellText(const Row& row, int column) const;

    QList<Row> m_rows;
    bool m_remote = false; // what the rows are, as the last setEntries gave them
    QIcon m_folderIcon;
    QIcon m_fileIcon;
    QIcon m_folderLinkIcon;
    QIcon m_fileLinkIcon;
};
