/*
 * Copies a listing into flat rows, with the permission and owner texts made in advance, and
 * answers the view from those rows. Each setEntries records in m_remote which kind the rows are,
 * and mimeTypes and mimeData later choose the drag type and content by it, so rows and flag must
 * change together. Columns and sort keys are translated both ways here, but the rows are never
 * reordered.
 */
#include "ui/panes/EntryTableModel.h"

#include "ui/panes/DragData.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ItemRoles.h"

namespace {

const QString dash = QStringLiteral("—");
constexpr int iconSize = 16;

// "rwxr-xr-x", with s, S, t and T for the set-id and sticky bits; "—" when unknown.
QString modeText(const std::optional<quint32>& mode)
{
    if (!mode)
        return dash;
    QString text;
    // Shifts 6, 3 and 0 pick the digits for owner, group and others: 0755 gives 7, 5 and 5, hence
    // "rwxr-xr-x". Bits above the special ones are ignored.
    for (int shift = 6; shift >= 0; shift -= 3) {
        const quint32 bits = (*mode >> shift) & 7;
        // The mask moves right by 0, 1 and 2 as shift goes 6, 3, 0, testing 04000 (set-user-id),
        // 02000 (set-group-id) and 01000 (sticky) in turn.
        const bool special = (*mode & (04000u >> (2 - shift / 3))) != 0;
        text += QLatin1Char(bits & 4 ? 'r' : '-');
        text += QLatin1Char(bits & 2 ? 'w' : '-');
        const char set = shift == 0 ? 't' : 's';
        // A special bit takes the place of x, in lower case when the execute bit is set too and in
        // upper case when it is not: 04755 starts with "rws", 04644 with "rwS".
        if (special)
            text += QLatin1Char(bits & 1 ? set : char(set - 'a' + 'A'));
        else
            text += QLatin1Char(bits & 1 ? 'x' : '-');
    }
    return text;
}

QString ownersText(const QString& owner, const QString& group)
{
    if (owner.isEmpty() && group.isEmpty())
        return dash;
    // The slash stays when one side is missing: owner "root" without a group gives "root/".
    return owner + QLatin1Char('/') + group;
}

} // namespace

EntryTableModel::EntryTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_folderIcon(Icons::tinted(Icons::Shape::folder, Theme::accent(), iconSize)),
      m_fileIcon(Icons::tinted(Icons::Shape::file, Theme::muted(), iconSize)),
      m_folderLinkIcon(Icons::tinted(Icons::Shape::folderLink, Theme::accent(), iconSize)),
      m_fileLinkIcon(Icons::tinted(Icons::Shape::fileLink, Theme::muted(), iconSize))
{
}

template <typename Entry> void EntryTableModel::assign(const QList<Entry>& items)
{
    // A full reset, after which the view's selection and all persistent indexes into the old rows
    // are void. Whoever needs a row across listings must keep its id.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(items.size());
    for (const Entry& item : items)
        m_rows.append(Row{item.id(), item.displayName(), item.isDir, item.size, item.modified, item.isLink,
                          item.displayLinkTarget(), modeText(item.permissions),
                          ownersText(item.owner, item.group)});
    endResetModel();
}

int EntryTableModel::sortColumn(const EntrySort& sort)
{
    switch (sort.key) {
    case EntrySort::Key::name:
        return nameColumn;
    case EntrySort::Key::size:
        return sizeColumn;
    case EntrySort::Key::date:
        return dateColumn;
    default:
        return -1;
    }
}

EntrySort EntryTableModel::sortOf(int column, Qt::SortOrder order)
{
    // Indexed by column number, so the order must match nameColumn, sizeColumn and dateColumn (0,
    // 1, 2). Making a further column sortable needs a key added here as well.
    constexpr EntrySort::Key keys[] = {EntrySort::Key::name, EntrySort::Key::size, EntrySort::Key::date};
    // sortable alone would accept -1, the header's value for no column, and the array would be
    // read before its start.
    if (column < 0 || !sortable(column))
        return {};
    return {keys[column], order == Qt::DescendingOrder};
}

void EntryTableModel::setEntries(const QList<LocalItem>& items)
{
    // Set before the rows are replaced, so code that reacts to the model's reset already sees the
    // right kind.
    m_remote = false;
    assign(items);
}
void EntryTableModel::setEntries(const QList<RemoteItem>& items)
{
    m_remote = true;
    assign(items);
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList EntryTableModel::mimeTypes() const
{
    return {m_remote ? DragData::remoteItemsType : DragData::localItemsType};
}

QMimeData* EntryTableModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList ids;
    for (const QModelIndex& index : indexes) {
        // The view passes an index for each selected cell, not for each row. Taking the name
        // column alone gives every id once: 3 rows of 5 columns are 15 indexes but 3 ids.
        if (index.isValid() && index.column() == nameColumn)
            ids.append(m_rows.at(index.row()).id);
    }
    return m_remote ? DragData::forRemotePaths(ids) : DragData::forLocalPaths(ids);
}

Qt::DropActions EntryTableModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

int EntryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EntryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant EntryTableModel::cellText(const Row& row, int column) const
{
    switch (column) {
    case nameColumn:
        return row.name;
    case sizeColumn:
        // Local rows go through the same RemoteItem formatters, so both kinds of listing write
        // sizes and dates alike.
        return row.isDir ? dash : RemoteItem::sizeString(row.size);
    case dateColumn:
        return row.modified ? RemoteItem::dateText(*row.modified) : dash;
    case permissionsColumn:
        return row.permissions;
    case ownersColumn:
        return row.owners;
    default:
        return {};
    }
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const
{
    // Also turns away indexes of another model or past the last row, so the lookup in m_rows below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const bool name = index.column() == nameColumn;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::DecorationRole:
        if (!name)
            return {};
        if (row.isLink)
            return row.isDir ? m_folderLinkIcon : m_fileLinkIcon;
        return row.isDir ? m_folderIcon : m_fileIcon;
    case Qt::ToolTipRole:
        return name && row.isLink ? QVariant(QStringLiteral("链接到 ") + row.linkTarget) : QVariant();
    case Qt::FontRole:
        return name ? Theme::bodyStrong() : Theme::meta();
    case Qt::ForegroundRole:
        return name ? Theme::text() : Theme::muted();
    // This role and isFolder ignore the column, so callers may ask any cell of a row.
    case ItemRoles::id:
        return row.id;
    case ItemRoles::isFolder:
        return row.isDir;
    default:
        return {};
    }
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case nameColumn:
        return QStringLiteral("名称");
    case sizeColumn:
        return QStringLiteral("大小");
    case dateColumn:
        return QStringLiteral("修改时间");
    case permissionsColumn:
        return QStringLiteral("权限");
    case ownersColumn:
        return QStringLiteral("所有者/组");
    default:
        return {};
    }
}
