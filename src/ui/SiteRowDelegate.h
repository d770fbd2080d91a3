#pragma once

#include <QStyledItemDelegate>

// Draws a sidebar row: the site's display name over "SFTP  host:port", with
// a rounded highlight when selected.
class SiteRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    Q_DISABLE_COPY_MOVE(SiteRowDelegate)

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
