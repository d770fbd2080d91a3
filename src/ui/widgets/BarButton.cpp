#include "ui/widgets/BarButton.h"

#include "ui/theme/Theme.h"

#include <cmath>

namespace {

constexpr int padX = 10;
constexpr int padY = 4;

} // namespace

BarButton::BarButton(const QString& title, Role role, bool enabled, std::function<void()> action,
                     QWidget* parent)
    : QPushButton(title, parent), m_role(role)
{
    setFont(Theme::font(13.5, QFont::DemiBold));
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);

    // The same colour rule enabled or not; disabled buttons draw it dimmed.
    const QColor colour = role == Role::destructive ? Theme::err() : Theme::text();
    QColor dimmed = colour;
    dimmed.setAlphaF(0.4f);
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, colour);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    p.setColor(QPalette::Highlight, Theme::accent());
    setPalette(p);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setEnabled(enabled);
    QObject::connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize BarButton::sizeHint() const
{
    // The exact advance rounded up, so that no fraction of the title is cut.
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * padX,
            int(std::ceil(metrics.height())) + 2 * padY};
}

QSize BarButton::minimumSizeHint() const
{
    // The title is never cut.
    return sizeHint();
}
