/*
 * Scales the full limits by one factor across and another down, each clamped to 0..1, so limits
 * never grow past their full values.
 */
#include "ui/window/WindowLimits.h"

#include <algorithm>
#include <cmath>

WindowLimits WindowLimits::within(const QSize& room)
{
    const WindowLimits full;
    // Across, the sidebar and the two panes share what the two one-pixel
    // dividers between them leave.
    constexpr int dividers = 2;
    const int across = full.sidebar + 2 * full.pane.width();
    const double wide = std::clamp(double(room.width() - dividers) / across, 0.0, 1.0);
    const double high = std::clamp(double(room.height()) / full.content.height(), 0.0, 1.0);
    // Rounding down keeps the sum within the room: 492 across gives factor 0.5, and 110 + 2 * 190
    // + 2 is 492.
    const auto scaled = [](int length, double factor) { return int(std::floor(length * factor)); };

    WindowLimits fitted;
    fitted.sidebar = scaled(full.sidebar, wide);
    fitted.sidebarStart = scaled(full.sidebarStart, wide);
    fitted.pane = QSize(scaled(full.pane.width(), wide), scaled(full.pane.height(), high));
    fitted.transferList = scaled(full.transferList, high);
    // A negative room counts as zero here.
    fitted.content = full.content.boundedTo(room.expandedTo(QSize(0, 0)));
    return fitted;
}
