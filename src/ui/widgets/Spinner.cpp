/*
 * Draws a ring of ticks, each dimmed by how many steps ago the bright one passed it. A 100 ms
 * timer advances m_step and repaints, so the 8 ticks make a full turn in 0.8 seconds. It runs only
 * between the show and hide events, so a hidden spinner causes no wakeups.
 */
#include "ui/widgets/Spinner.h"

#include "ui/theme/Theme.h"

#include <QPainter>

namespace {

constexpr int ticks = 8;

} // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % ticks;
        update();
    });
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = std::min(width(), height()) / 2.0;
    for (int i = 0; i < ticks; ++i) {
        // The tick at m_step is brightest; the ones behind it fade out.
        const int age = (m_step - i + ticks) % ticks;
        QColor colour = Theme::muted();
        // With m_step at 1, tick 0 has age 1 and alpha 0.89, while tick 2 has age 7 and alpha
        // 0.23, so even the oldest stays visible.
        colour.setAlphaF(float(1.0 - age * 0.11));
        QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / ticks);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer + 1));
        painter.restore();
    }
}
