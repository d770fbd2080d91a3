#pragma once

#include "model/TransferFilter.h"

#include <QTabBar>

// The transfer list's filters side by side in one rounded frame, the chosen
// one filled: 全部, 进行中, 失败, 完成. One stop for Tab, ringed while it has
// the focus; the arrow keys or a click choose. The choice is kept in the
// settings from one run to the next.
class TransferFilterBar final : public QTabBar {
    Q_OBJECT

public:
    explicit TransferFilterBar(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferFilterBar)

    TransferFilter filter() const;
    void setFilter(TransferFilter filter);

    // "进行中", as the bar writes it.
    static QString title(TransferFilter filter);

Q_SIGNALS:
    void filterChanged(TransferFilter filter);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};
