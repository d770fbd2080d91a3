#include "ui/widgets/AlignedStroke.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

AlignedStroke AlignedStroke::inside(const QPainter& painter, const QRectF& bounds, qreal width)
{
    // Worked out in device pixels, where the widget itself may start halfway
    // into one: its edges move in to the nearest whole pixel.
    const QTransform toDevice = painter.deviceTransform();
    const qreal scale = toDevice.m11();
    const qreal pixels = std::max(1.0, std::round(width * scale));
    const QRectF device = toDevice.mapRect(bounds);
    const QRectF whole(QPointF(std::ceil(device.left()), std::ceil(device.top())),
                       QPointF(std::floor(device.right()), std::floor(device.bottom())));
    const qreal half = pixels / 2;
    const QRectF centred = whole.adjusted(half, half, -half, -half);
    return {toDevice.inverted().mapRect(centred), pixels / scale};
}
