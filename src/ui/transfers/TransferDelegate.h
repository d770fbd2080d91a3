#pragma once

#include "model/TransferPhase.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

// Draws one transfer job: the direction icon, the name over the message (and,
// while it runs, its speed and time left), the bytes done at the right end,
// a cancel button after them while it is under way, and a progress bar
// underneath; the icon's and the message's colours follow its phase.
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

    // How a row of this phase is drawn: its direction icon's tint and its message's colour.
    struct Colours {
        QColor icon;
        QColor message;
    };
    static Colours colours(TransferPhase phase);

Q_SIGNALS:
    // The cancel button of the job with this id was clicked.
    void cancelClicked(const QString& id);

private:
    // The direction's icon in tint, made once per direction and tint.
    const QIcon& icon(bool upload, const QColor& tint) const;

    mutable QHash<quint64, QIcon> m_icons; // by tint and direction
};
