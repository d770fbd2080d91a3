/*
 * Mirrors Store's toast in a capsule drawn over the host widget. Both Store signals lead to
 * redraw(), which copies the text, sets the button, shortcut and visibility, and then has place()
 * measure and position the capsule. Painting uses the copied text and the geometry from place().
 * The button and the undo key both end in Store's runToastAction(), so this class keeps no state
 * of the action itself.
 */
#include "ui/widgets/Toast.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AlignedStroke.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>

namespace {

constexpr int top = 12;
constexpr int padX = 16;
constexpr int padY = 10;
constexpr int hostMargin = 12; // keeps a long toast off the host's edges
constexpr int actionGap = 12;  // between the text and the action's button

} // namespace

Toast::Toast(Store& store, QWidget* host)
    : QWidget(host), m_store(store), m_action(new QPushButton(this)),
      m_undoKey(new QShortcut(QKeySequence::Undo, host))
{
    setFont(Theme::bodyStrong());
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it was.
    m_action->setFocusPolicy(Qt::NoFocus);
    Theme::setTextColour(m_action, Theme::accent());
    QObject::connect(m_action, &QPushButton::clicked, this, [this] { m_store.runToastAction(); });
    QObject::connect(m_undoKey, &QShortcut::activated, this, [this] { m_store.runToastAction(); });
    // A child is not moved when its parent resizes, so the host's resizes are watched to centre
    // the toast again.
    host->installEventFilter(this);
    QObject::connect(&store, &Store::toastChanged, this, &Toast::redraw);
    QObject::connect(&store, &Store::showSiteEditorChanged, this, &Toast::redraw);
    // The signals report only changes; this picks up a toast that Store already holds.
    redraw();
}

void Toast::redraw()
{
    m_text = m_store.toast();
    const bool shown = !m_text.isEmpty() && !m_store.showSiteEditor();
    const QString& action = m_store.toastAction();
    m_action->setText(action);
    // Set before place(), whose measurements depend on whether the button is hidden.
    m_action->setVisible(!action.isEmpty());
    // Off while the editor hides the toast, even if Store still has an action.
    m_undoKey->setEnabled(shown && !action.isEmpty());
    setAttribute(Qt::WA_TransparentForMouseEvents, action.isEmpty());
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
    // In a host 400 wide without an action the text gets 400 - 24 - 32 = 344, so the capsule is at
    // most 376 wide.
    const int widest = std::max(1, host->width() - 2 * hostMargin - 2 * padX - actionWidth());
    const QRect text =
        metrics.boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    const QSize size(text.width() + actionWidth() + 2 * padX,
                     std::max(text.height(), m_action->isHidden() ? 0 : m_action->sizeHint().height()) +
                         2 * padY);
    setGeometry((host->width() - size.width()) / 2, top, size.width(), size.height());
    const QSize button = m_action->sizeHint();
    m_action->setGeometry(size.width() - padX - button.width(), (size.height() - button.height()) / 2,
                          button.width(), button.height());
}

int Toast::actionWidth() const
{
    // Tests the button's own hidden flag; isVisible() would also be false whenever the toast is
    // hidden.
    return m_action->isHidden() ? 0 : actionGap + m_action->sizeHint().width();
}

bool Toast::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize && isVisible())
        place();
    // The host still handles its own event.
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
    // The same insets as in place(), so the text wraps as it was measured.
    painter.drawText(rect().adjusted(padX, padY, -padX - actionWidth(), -padY),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
