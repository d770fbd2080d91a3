#pragma once

#include <QObject>

class QAbstractItemView;

// Lets a right-click open an item view's context menu without selecting the
// clicked row: the menu acts on that row while the selection stays as it was.
class RightClickGuard final : public QObject {
    Q_OBJECT

public:
    static void install(QAbstractItemView* view);
    Q_DISABLE_COPY_MOVE(RightClickGuard)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
