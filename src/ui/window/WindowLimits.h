#pragma once

#include <QSize>

// The least sizes of the window's parts. Where the room for the content
// holds them they are the full ones: the sidebar 220 wide (260 at the first
// start), each pane 380 by 320, the transfer list 150 high once it shows,
// the whole content 980 by 620. In less room (a small screen, or a large
// scale factor) they shrink together along the direction that lacks room,
// so that the window fits the screen it opens on; the tables and lists
// scroll what no longer shows at once.
struct WindowLimits {
    int sidebar = 220;
    int sidebarStart = 260;
    QSize pane{380, 320};
    int transferList = 150;
    QSize content{980, 620};

    // The full limits, shrunk where room, the content's least size
    // allowed, is smaller.
    static WindowLimits within(const QSize& room);
};
