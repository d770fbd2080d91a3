/*
 * Hides a fixed set of table columns until the user turns them on from the header's context menu.
 * The constructor reads the saved names and sets each column's visibility from them; a toggle in
 * the menu goes through setShown, which changes the table and then writes the list anew. While the
 * program runs, the table's own hidden flags are the record of what is shown.
 */
#include "ui/panes/OptionalColumns.h"

#include "ui/panes/EntryTableModel.h"

#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>

namespace {

constexpr int optionalColumns[] = {EntryTableModel::permissionsColumn, EntryTableModel::ownersColumn};

QSettings settings()
{
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

// The column's name in the settings.
QString keyOf(int column)
{
    // Whatever is not the permissions column maps to "owners", so a further optional column needs
    // a key of its own here.
    return column == EntryTableModel::permissionsColumn ? QStringLiteral("permissions")
                                                        : QStringLiteral("owners");
}

} // namespace

OptionalColumns::OptionalColumns(QTableView* table, const QString& settingsKey)
    : QObject(table), m_table(table), m_settingsKey(settingsKey)
{
    // With nothing saved the list is empty, and both columns start hidden.
    const QStringList shown = settings().value(m_settingsKey).toStringList();
    for (const int column : optionalColumns)
        m_table->setColumnHidden(column, !shown.contains(keyOf(column)));
    QHeaderView* header = m_table->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, this, &OptionalColumns::showMenu);
}

void OptionalColumns::setShown(int column, bool shown)
{
    m_table->setColumnHidden(column, !shown);
    // Rebuilt from the table after the change: with permissions shown and owners just turned on,
    // both names are saved.
    QStringList kept;
    for (const int optional : optionalColumns) {
        if (!m_table->isColumnHidden(optional))
            kept << keyOf(optional);
    }
    settings().setValue(m_settingsKey, kept);
}

void OptionalColumns::showMenu(const QPoint& pos)
{
    QHeaderView* header = m_table->horizontalHeader();
    auto* menu = new QMenu(header);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const int column : optionalColumns) {
        QAction* action = menu->addAction(m_table->model()->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        // Set before toggled is connected, so filling the menu writes no settings.
        action->setChecked(!m_table->isColumnHidden(column));
        QObject::connect(action, &QAction::toggled, this,
                         [this, column](bool checked) { setShown(column, checked); });
    }
    menu->popup(header->viewport()->mapToGlobal(pos));
}
