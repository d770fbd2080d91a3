#pragma once

#include "model/Site.h"

#include <QAbstractListModel>
#include <QList>

// The saved sites as the sidebar lists them: the display name, and
// "SFTP  " with the endpoint as the second line.
class SiteListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int endpointRole = Qt::UserRole + 2; // "SFTP  host:port"

    explicit SiteListModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteListModel)

    void setSites(const QList<Site>& sites);
    const Site& site(int row) const { return m_sites.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Site> m_sites;
};
