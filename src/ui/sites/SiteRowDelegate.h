#pragma once

#include <QStyledItemDelegate>

// Draws a sidebar row: the site's display name over "SFTP  host:port", with
// a rounded highlight when selected. A site that skips host key checks gets
// a third line, "不校验主机密钥" in the muted colour; the connected site a
// dot after its name.
class SiteRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    Q_DISABLE_COPY_MOVE(SiteRowDelegate)

    static QString insecureText();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
