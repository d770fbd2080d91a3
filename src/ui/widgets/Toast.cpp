#include "ui/widgets/Toast.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"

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
    QObject::connect(&store, &Store::showSiteEditorChanged, this, &Toast::redraw);
    redraw();
}

void Toast::redraw()
{
    m_text = m_store.toast();
    const bool shown = !m_text.isEmpty() && !m_store.showSiteEditor();
    setVisible(shown);
    if (!shown)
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
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    painter.fillPath(capsule, Theme::panel());
    QPen pen(Theme::line(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(capsule, pen);
    painter.setPen(Theme::text());
    painter.drawText(rect().adjusted(padX, padY, -padX, -padY), Qt::TextWordWrap | Qt::AlignLeft, m_text);
}
