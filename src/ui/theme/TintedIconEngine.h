#pragma once

#include <QColor>
#include <QIconEngine>

// An SVG drawn in one colour, rendered for each size and device pixel ratio
// it is asked for, so that it is sharp at any scale (1.5 as well as 2). It
// is never drawn larger than its size in device-independent pixels; other
// modes than Normal (a selected row, a disabled one) take the style's
// tint, as the pixmaps of a plain QIcon do.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QString resource, const QColor& colour, int size);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override { return false; }
    QIconEngine* clone() const override;

private:
    // pixels by pixels, for the mode, to be drawn at scale.
    QPixmap rendered(const QSize& pixels, QIcon::Mode mode, qreal scale) const;

    QString m_resource;
    QColor m_colour;
    QSize m_size;
};
