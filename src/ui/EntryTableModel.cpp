/*
 * Holds a flat copy of a folder listing and serves it to a table view as text, icons, fonts and
 * colours. Local and remote entries go through the same template into one Row type, so everything
 * after setEntries is alike for both panes. Each new listing replaces all rows at once.
 */
#include "ui/EntryTableModel.h"

#include "ui/Icons.h"
#include "ui/ItemRoles.h"
#include "ui/Theme.h"

namespace {

const QString dash = QStringLiteral("—");
constexpr int iconSize = 16;

} // namespace

EntryTableModel::EntryTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_folderIcon(Icons::tinted(Icons::Shape::folder, Theme::accent(), iconSize)),
      m_fileIcon(Icons::tinted(Icons::Shape::file, Theme::muted(), iconSize))
{
}

template <typename Entry> void EntryTableModel::assign(const QList<Entry>& items)
{
    // The rows may change only between begin and end, since views drop their indexes on a reset.
    // The selection goes with them, so it has to be applied again after each new listing.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(items.size());
    for (const Entry& item : items)
        m_rows.append(Row{item.id(), item.name, item.isDir, item.size, item.modified});
    endResetModel();
}

void EntryTableModel::setEntries(const QList<LocalItem>& items)
{
    assign(items);
}
void EntryTableModel::setEntries(const QList<RemoteItem>& items)
{
    assign(items);
}

int EntryTableModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children; only the invalid root index has rows.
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
        // A folder shows a dash whatever size its entry carries. The formatting helpers of
        // RemoteItem serve local rows too.
        return row.isDir ? dash : RemoteItem::sizeString(row.size);
    case dateColumn:
        // The time is optional: it is read only when present.
        return row.modified ? RemoteItem::dateText(*row.modified) : dash;
    default:
        return {};
    }
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid indexes, those of another model and those out of range, so the at() below
    // stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const bool name = index.column() == nameColumn;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::DecorationRole:
        return name ? QVariant(row.isDir ? m_folderIcon : m_fileIcon) : QVariant();
    case Qt::FontRole:
        return name ? Theme::bodyStrong() : Theme::meta();
    case Qt::ForegroundRole:
        return name ? Theme::text() : Theme::muted();
    // Answered for any column, so a caller can ask whichever cell was hit for its row's id.
    case ItemRoles::id:
        return row.id;
    default:
        return {};
    }
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles, such as alignment, keep Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case nameColumn:
        return QStringLiteral("名称");
    case sizeColumn:
        return QStringLiteral("大小");
    case dateColumn:
        return QStringLiteral("修改时间");
    default:
        return {};
    }
}
