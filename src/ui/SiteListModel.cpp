/*
 * Serves a copy of the site list to a view, one row per site, replaced as a whole by setSites.
 */
#include "ui/SiteListModel.h"

#include "ui/ItemRoles.h"

SiteListModel::SiteListModel(QObject* parent) : QAbstractListModel(parent)
{
}

void SiteListModel::setSites(const QList<Site>& sites)
{
    beginResetModel();
    m_sites = sites;
    endResetModel();
}

int SiteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sites.size());
}

QVariant SiteListModel::data(const QModelIndex& index, int role) const
{
    // Guards the at() below against invalid, foreign or out-of-range indexes; those get an empty
    // value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Site& s = m_sites.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return s.displayName();
    case endpointRole:
        return QString(QStringLiteral("SFTP  ") + s.endpoint());
    case ItemRoles::id:
        return s.id;
    default:
        return {};
    }
}
