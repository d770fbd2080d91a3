#include "ui/widgets/Toast.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AlignedStroke.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int top = 12;
constexpr int padX = 16;
constexpr int padY = 10;
constexpr int hostMargin = 12; // keeps a long toast off the host's edges

} // namespace

Toast::Toast(Store& store, QWidget* host) : QWidget(host), m_store(store)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Theme::bodyStrong());
    host->installEventFilter(this);
    QObject::connect(&store, &Store::toastChanged, this, &Toast::redraw);
    redraw();
}

void Toast::redraw()
{
    m_text = m_store.toast();
    setVisible(!m_text.isEmpty());
    if (m_text.isEmpty())
        return;
    place();
    raise();
    update();
}

void Toast::place()
{
    const QWidget* host = parentWidget();
    const QFontMetrics metrics(font());
    const int widest = std::max(1, host->width() - 2 * hostMargin - 2 * padX);
    const QRect text =
        metrics.boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    const QSize size(text.width() + 2 * padX, text.height() + 2 * padY);
    setGeometry((host->width() - size.width()) / 2, top, size.width(), size.height());
}

bool Toast::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize && isVisible())
        place();
    return false;
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AlignedStroke stroke = AlignedStroke::inside(painter, rect(), 1);
    const QRectF outline = stroke.path;
    QPainterPath capsule;
    capsule.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    painter.fillPath(capsule, Theme::panel());
    QPen pen(Theme::line(), stroke.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(capsule, pen);
    painter.setPen(Theme::text());
    painter.drawText(rect().adjusted(padX, padY, -padX, -padY), Qt::TextWordWrap | Qt::AlignLeft, m_text);
}
