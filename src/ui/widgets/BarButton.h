#pragma once

#include <QPushButton>
#include <functional>

// The bordered button of the pane toolbars, the site list and the site
// editor: 13.5 semibold text, red for destructive actions.
class BarButton final : public QPushButton {
    Q_OBJECT

public:
    enum class Role { none, destructive };

    BarButton(const QString& title, Role role, bool enabled, std::function<void()> action,
              QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BarButton)

    Role role() const { return m_role; }

    // As wide as the title with some padding, and never narrower.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Role m_role;
};
