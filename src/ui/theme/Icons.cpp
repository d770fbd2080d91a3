#include "ui/theme/Icons.h"

#include "ui/theme/TintedIconEngine.h"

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

} // namespace

namespace Icons {

QIcon tinted(Shape shape, const QColor& colour, int size)
{
    static const bool loaded = (loadIconResources(), true);
    Q_UNUSED(loaded)
    return QIcon(new TintedIconEngine(resource(shape), colour, size));
}

} // namespace Icons
