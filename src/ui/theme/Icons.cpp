#include "ui/theme/Icons.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The icons are compiled into the static UI library; nothing else would pull
// their registration into the executable. (The macro must be used outside
// any namespace.)
static void loadIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

QString resource(Icons::Shape shape)
{
    switch (shape) {
    case Icons::Shape::folder:
        return QStringLiteral(":/icons/folder.svg");
    case Icons::Shape::file:
        return QStringLiteral(":/icons/file.svg");
    case Icons::Shape::folderLink:
        return QStringLiteral(":/icons/folder-link.svg");
    case Icons::Shape::fileLink:
        return QStringLiteral(":/icons/file-link.svg");
    case Icons::Shape::upload:
        return QStringLiteral(":/icons/upload.svg");
    case Icons::Shape::download:
        return QStringLiteral(":/icons/download.svg");
    }
    return {};
}

QPixmap render(Icons::Shape shape, const QColor& colour, int pixels)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(resource(shape)).render(&painter, QRectF(0, 0, pixels, pixels));
    // Keep the shape's coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace

namespace Icons {

QIcon tinted(Shape shape, const QColor& colour, int size)
{
    static const bool loaded = (loadIconResources(), true);
    Q_UNUSED(loaded)
    QIcon icon;
    icon.addPixmap(render(shape, colour, size));
    QPixmap sharp = render(shape, colour, size * 2);
    sharp.setDevicePixelRatio(2);
    icon.addPixmap(sharp);
    return icon;
}

} // namespace Icons
