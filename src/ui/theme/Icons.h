#pragma once

#include <QIcon>

class QColor;

// The window's own icons, drawn from small SVGs in one colour.
namespace Icons {

enum class Shape { folder, file, folderLink, fileLink, upload, download };

// The shape filled with colour, square, size in device-independent pixels,
// sharp on screens up to twice the density.
QIcon tinted(Shape shape, const QColor& colour, int size);

} // namespace Icons
