#include "ui/widgets/PathLabel.h"

#include <QPainter>

#include <cmath>

namespace {

// The text's exact advance, rounded up: the integer advance can fall short
// by a fraction of a pixel, and the text would then be elided in a width
// that holds it.
int textWidth(const QFont& font, const QString& text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

PathLabel::PathLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), m_mode(mode)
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
    updateToolTip();
    update();
}

QString PathLabel::shownText() const
{
    if (textWidth(font(), m_text) <= width())
        return m_text;
    return fontMetrics().elidedText(m_text, m_mode, width());
}

// A little taller than the font: the mono face's underscore hangs below its
// stated descent.
QSize PathLabel::sizeHint() const
{
    return {textWidth(font(), m_text), fontMetrics().height() + 4};
}

QSize PathLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void PathLabel::resizeEvent(QResizeEvent*)
{
    updateToolTip();
}

void PathLabel::updateToolTip()
{
    setToolTip(shownText() == m_text ? QString() : m_text);
}
