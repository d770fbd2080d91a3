#pragma once

#include <QCheckBox>

// A check box whose box stands out on the dark fills: unchecked, a light
// outline; checked, filled with the accent and a dark tick; an accent ring
// while it has the focus.
class CheckBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CheckBox)

    // Where the box is drawn, in the check box's coordinates.
    QRect indicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
