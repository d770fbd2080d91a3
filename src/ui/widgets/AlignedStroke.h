#pragma once

#include <QRectF>

class QPainter;

// Where to stroke an outline of about width points that lies inside
// bounds, so that it covers whole device pixels: at a fractional scale
// (1.5) a one-point line on the edge of a widget would cover a pixel and a
// half, the half of it blurred. At whole scales this is bounds inset by
// half the width, and the width itself.
struct AlignedStroke {
    QRectF path; // the rectangle to stroke (and to fill, for a box)
    qreal width; // the pen's width, in points

    static AlignedStroke inside(const QPainter& painter, const QRectF& bounds, qreal width);
};
