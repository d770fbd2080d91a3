/*
 * Holds a copy of the sites and the id of the connected one, and answers the view and the delegate
 * from these two. The id is kept apart from the list, so it survives setSites() and a new
 * connection needs no model reset.
 */
#include "ui/sites/SiteListModel.h"

#include "ui/widgets/ItemRoles.h"

SiteListModel::SiteListModel(QObject* parent) : QAbstractListModel(parent)
{
}

void SiteListModel::setSites(const QList<Site>& sites)
{
    beginResetModel();
    m_sites = sites;
    endResetModel();
}

void SiteListModel::setConnectedID(const QString& id)
{
    if (id == m_connectedID)
        return;
    m_connectedID = id;
    // For three sites this reports rows 0 to 2. An empty list has no last row to name, so nothing
    // is sent.
    if (!m_sites.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_sites.size()) - 1), {connectedRole, Qt::ToolTipRole});
}

int SiteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sites.size());
}

QVariant SiteListModel::data(const QModelIndex& index, int role) const
{
    // Also checks the row against rowCount(), so at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Site& s = m_sites.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return s.displayName();
    case endpointRole:
        return QString(QStringLiteral("SFTP  ") + s.endpoint());
    case insecureRole:
        return s.allowInsecure;
    case connectedRole:
        return !m_connectedID.isEmpty() && s.id == m_connectedID;
    case Qt::ToolTipRole: {
        // What the row's marks mean.
        QStringList marks;
        if (!m_connectedID.isEmpty() && s.id == m_connectedID)
            marks << QStringLiteral("已连接");
        if (s.allowInsecure)
            marks << QStringLiteral("不校验主机密钥");
        // With both marks the text is "已连接；不校验主机密钥". With none, a null value is returned, so that
        // no tooltip appears.
        return marks.isEmpty() ? QVariant() : QVariant(marks.join(QStringLiteral("；")));
    }
    case ItemRoles::id:
        return s.id;
    default:
        return {};
    }
}
