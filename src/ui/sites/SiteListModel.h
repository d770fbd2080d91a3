#pragma once

#include "model/Site.h"

#include <QAbstractListModel>
#include <QList>

// The saved sites as the sidebar lists them: the display name, and
// "SFTP  " with the endpoint as the second line; whether the site skips
// host key checks and whether it is the connected one.
class SiteListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int endpointRole = Qt::UserRole + 2;  // "SFTP  host:port"
    static constexpr int insecureRole = Qt::UserRole + 3;  // host keys are not checked
    static constexpr int connectedRole = Qt::UserRole + 4; // the open connection's site

    explicit SiteListModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteListModel)

    void setSites(const QList<Site>& sites);
    void setConnectedID(const QString& id);
    const Site& site(int row) const { return m_sites.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Site> m_sites;
    QString m_connectedID;
};
