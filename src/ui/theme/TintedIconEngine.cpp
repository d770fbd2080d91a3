/*
 * Renders an SVG to a pixmap in one colour and keeps the results in QPixmapCache. Painting and
 * both pixmap requests meet in scaledPixmap(), which caps the size, and then in rendered(), which
 * looks in the cache before drawing.
 */
#include "ui/theme/TintedIconEngine.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <cmath>

TintedIconEngine::TintedIconEngine(QString resource, const QColor& colour, int size)
    : m_resource(std::move(resource)), m_colour(colour), m_size(size, size)
{
}

QIconEngine* TintedIconEngine::clone() const
{
    return new TintedIconEngine(m_resource, m_colour, m_size.width());
}

QSize TintedIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    return size.boundedTo(m_size);
}

QList<QSize> TintedIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {m_size};
}

QPixmap TintedIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

// At scale 1.5 an icon of size 18 is capped at 27 device pixels, so a request for 40 by 40 yields
// 27 by 27.
QPixmap TintedIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // size is in device pixels: no larger than the icon's own size at this scale.
    const QSize most(int(std::lround(m_size.width() * scale)), int(std::lround(m_size.height() * scale)));
    return rendered(size.boundedTo(most), mode, scale);
}

void TintedIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : qApp->devicePixelRatio();
    // The rect is in device-independent pixels, but scaledPixmap() expects device pixels.
    const QSize pixels(int(std::lround(rect.width() * scale)), int(std::lround(rect.height() * scale)));
    painter->drawPixmap(rect, scaledPixmap(pixels, mode, state, scale));
}

QPixmap TintedIconEngine::rendered(const QSize& pixels, QIcon::Mode mode, qreal scale) const
{
    // The scale belongs in the key although the pixel size is there too: the cached pixmap carries
    // its device pixel ratio.
    const QString key = QStringLiteral("pelinor-icon:%1:%2:%3x%4@%5:%6")
                            .arg(m_resource, m_colour.name(QColor::HexArgb))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(scale)
                            .arg(int(mode));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(m_resource).render(&painter, QRectF(QPointF(), pixels));
    // Keep the shape's coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already drawn, so antialiased edges stay soft
    // and the SVG's own colours vanish.
    painter.fillRect(pixmap.rect(), m_colour);
    // The painter must let go of the pixmap before the style reads it or it is replaced.
    painter.end();
    if (mode != QIcon::Normal) {
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        if (!styled.isNull())
            pixmap = styled;
    }
    // Set last, so that the drawing above works in plain device pixels and a pixmap from the style
    // gets the ratio as well.
    pixmap.setDevicePixelRatio(scale);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
