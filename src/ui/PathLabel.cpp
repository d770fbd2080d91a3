#include "ui/PathLabel.h"

#include <QPainter>

PathLabel::PathLabel(QWidget* parent) : QWidget(parent)
{
    // Takes its text's width when there is room and gives it up first.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PathLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QString PathLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideLeft, width());
}

// A little taller than the font: the mono face's underscore hangs below its
// stated descent.
QSize PathLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height() + 4};
}

QSize PathLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
