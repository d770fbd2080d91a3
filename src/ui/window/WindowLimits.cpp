#include "ui/window/WindowLimits.h"

#include <algorithm>
#include <cmath>

WindowLimits WindowLimits::within(const QSize& room)
{
    const WindowLimits design;
    // Across, the sidebar and the two panes share what the two one-pixel
    // dividers between them leave.
    constexpr int dividers = 2;
    const int across = design.sidebar + 2 * design.pane.width();
    const double wide = std::clamp(double(room.width() - dividers) / across, 0.0, 1.0);
    const double high = std::clamp(double(room.height()) / design.content.height(), 0.0, 1.0);
    const auto scaled = [](int length, double factor) { return int(std::floor(length * factor)); };

    WindowLimits fitted;
    fitted.sidebar = scaled(design.sidebar, wide);
    fitted.sidebarStart = scaled(design.sidebarStart, wide);
    fitted.pane = QSize(scaled(design.pane.width(), wide), scaled(design.pane.height(), high));
    fitted.transferList = scaled(design.transferList, high);
    fitted.content = design.content.boundedTo(room.expandedTo(QSize(0, 0)));
    return fitted;
}
