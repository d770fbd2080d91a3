#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: a ring of ticks whose bright
// tick goes round while it is shown.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Spinner)

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
