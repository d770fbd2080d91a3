#pragma once

#include <QColor>
#include <QFont>

class QApplication;
class QPalette;
class QWidget;

// The colours and fonts every view draws with. The window is always dark,
// whatever the desktop's own appearance.
namespace Theme {

const QColor& bg();     // background of the browser window
const QColor& raised(); // site editor, header bars and other raised surfaces
const QColor& panel();  // fill of field frames and other boxes
const QColor& line();   // borders and dividers
const QColor& text();   // primary text
const QColor& muted();  // captions and secondary text
const QColor& accent(); // tint of the window and its controls
const QColor& err();    // destructive buttons and failures

const QFont& title();      // 16, semibold
const QFont& body();       // 15, regular
const QFont& bodyStrong(); // 15, medium
const QFont& meta();       // 13.5, regular
const QFont& path();       // 13.5, medium, monospaced

// A font of the theme's family at a size in device-independent pixels.
QFont font(qreal pixels, QFont::Weight weight);

// The dark palette of the whole application, tinted with accent.
QPalette palette();

// Fusion style, dark palette and the body font for the whole application.
void apply(QApplication& app);

// Paints a widget's background with a flat colour.
void fill(QWidget* widget, const QColor& colour);

// Sets the colour a label or other text widget draws its text in.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace Theme
