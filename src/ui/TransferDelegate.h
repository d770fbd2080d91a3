#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws one transfer job: the direction icon, the name over the message, the
// bytes done at the right end, and a progress bar underneath.
class TransferDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TransferDelegate(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferDelegate)

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon m_upload;
    QIcon m_download;
    QIcon m_uploadFailed;
    QIcon m_downloadFailed;
};
