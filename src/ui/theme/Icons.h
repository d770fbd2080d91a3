#pragma once

#include <QIcon>

class QColor;

// The window's own icons, drawn from small SVGs in one colour.
namespace Icons {

enum class Shape { folder, file, folderLink, fileLink, upload, download };

// The shape filled with colour, square, size in device-independent pixels,
// sharp at any scale (TintedIconEngine).
QIcon tinted(Shape shape, const QColor& colour, int size);

} // namespace Icons
