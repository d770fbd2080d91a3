#pragma once

#include "model/SpeedLimits.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class Store;

// "限速": the upload and download limits of one site, or of every site
// (an empty siteID), in KB/s; an empty field or 0 is no limit. 确定 hands
// them to Store, which applies the lower of the two to copies under way
// too. Opened without blocking, window-modal.
class SpeedLimitDialog final : public QDialog {
    Q_OBJECT

public:
    SpeedLimitDialog(Store& store, QString siteID, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SpeedLimitDialog)

    // A new dialog over parent, gone once closed.
    static SpeedLimitDialog* openOver(QWidget* parent, Store& store, const QString& siteID);

    void accept() override;
    // The limits the fields hold, in bytes per second.
    SpeedLimits limits() const;

private:
    QLineEdit* field(const QString& caption, qint64 bytesPerSecond);

    Store& m_store;
    QString m_siteID;
    QLineEdit* m_upload;
    QLineEdit* m_download;
};
