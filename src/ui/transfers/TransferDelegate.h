#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws one transfer job: the direction icon, the name over the message (and,
// while it runs, its speed and time left), the bytes done at the right end,
// a cancel button after them while it runs, and a progress bar underneath.
class TransferDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TransferDelegate(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferDelegate)

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a running job's cancel button is within its item's rect.
    static QRect cancelRect(const QRect& item);

Q_SIGNALS:
    // The cancel button of the job with this id was clicked.
    void cancelClicked(const QString& id);

private:
    QIcon m_upload;
    QIcon m_download;
    QIcon m_uploadFailed;
    QIcon m_downloadFailed;
};
