/*
 * The named colours and fonts are function-local statics, built on the first call and shared by
 * reference afterwards, so a font is not made until someone asks for it, normally once the
 * QApplication exists. apply sets the style, then the palette that is derived from these colours,
 * then the body font, and widgets start from those defaults. fill and setTextColour then change
 * the palette of a single widget, beginning with the one it already has.
 */
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace Theme {

namespace {

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

// Han characters must come from the Simplified Chinese face: left to the
// fallback, fontconfig would often pick the Japanese one.
const QStringList& sansFamilies()
{
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                                      QStringLiteral("DejaVu Sans")};
    return families;
}

// Qt tries the families in order: Latin letters and digits come from the first, Han characters,
// which it lacks, from the Simplified Chinese faces after it.
const QStringList& monoFamilies()
{
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"),
                                      QStringLiteral("Noto Sans Mono CJK SC"),
                                      QStringLiteral("Noto Sans CJK SC")};
    return families;
}

// Sizes are device-independent pixels; Qt's point sizes assume 96 logical
// dots per inch, so one pixel is three quarters of a point.
void setPixels(QFont& font, qreal pixels)
{
    // 16 pixels become 16 * 72 / 96 = 12 points and 13.5 become 10.125, so the size has to be set
    // as a fraction.
    font.setPointSizeF(pixels * 72.0 / 96.0);
}

// Lays over on under, channel by channel; amount is the share of over, from 0 (only under) to 1
// (only over). Alpha is not carried along, so the result is opaque. With text over bg at 0.4, red
// is 0.98 * 0.4 + 0.16 * 0.6 = 0.488.
QColor mixed(const QColor& over, const QColor& under, double amount)
{
    return QColor::fromRgbF(float(over.redF() * amount + under.redF() * (1 - amount)),
                            float(over.greenF() * amount + under.greenF() * (1 - amount)),
                            float(over.blueF() * amount + under.blueF() * (1 - amount)));
}

} // namespace

const QColor& bg()
{
    static const QColor c = rgb(0.16, 0.17, 0.20);
    return c;
}
const QColor& raised()
{
    static const QColor c = rgb(0.21, 0.23, 0.27);
    return c;
}
const QColor& panel()
{
    static const QColor c = rgb(0.26, 0.28, 0.33);
    return c;
}
const QColor& line()
{
    static const QColor c = rgb(0.48, 0.51, 0.56);
    return c;
}
const QColor& text()
{
    static const QColor c = rgb(0.98, 0.98, 0.99);
    return c;
}
const QColor& muted()
{
    static const QColor c = rgb(0.86, 0.88, 0.91);
    return c;
}
const QColor& accent()
{
    static const QColor c = rgb(0.95, 0.80, 0.38);
    return c;
}
const QColor& err()
{
    static const QColor c = rgb(0.96, 0.52, 0.52);
    return c;
}

QFont font(qreal pixels, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(sansFamilies());
    f.setStyleHint(QFont::SansSerif);
    setPixels(f, pixels);
    f.setWeight(weight);
    return f;
}

const QFont& title()
{
    static const QFont f = font(16, QFont::DemiBold);
    return f;
}
const QFont& body()
{
    static const QFont f = font(15, QFont::Normal);
    return f;
}
const QFont& bodyStrong()
{
    static const QFont f = font(15, QFont::Medium);
    return f;
}
const QFont& meta()
{
    static const QFont f = font(13.5, QFont::Normal);
    return f;
}

const QFont& path()
{
    static const QFont f = [] {
        QFont mono;
        mono.setFamilies(monoFamilies());
        mono.setStyleHint(QFont::Monospace);
        setPixels(mono, 13.5);
        mono.setWeight(QFont::Medium);
        return mono;
    }();
    return f;
}

QPalette palette()
{
    QPalette p;
    const QColor dimText = mixed(text(), bg(), 0.4);
    // Blended towards the background so that the light text keeps its contrast on it: red is 0.95
    // * 0.38 + 0.16 * 0.62, about 0.46.
    const QColor selection = mixed(accent(), bg(), 0.38);
    // Active and Inactive get the same colours, so nothing shifts when the window loses the focus.
    // Disabled differs only in its dimmed text and in the highlight, which becomes panel.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, bg());
        p.setColor(group, QPalette::WindowText, off ? dimText : text());
        p.setColor(group, QPalette::Base, bg());
        p.setColor(group, QPalette::AlternateBase, raised());
        p.setColor(group, QPalette::Text, off ? dimText : text());
        p.setColor(group, QPalette::PlaceholderText, line());
        p.setColor(group, QPalette::Button, panel());
        p.setColor(group, QPalette::ButtonText, off ? dimText : text());
        p.setColor(group, QPalette::BrightText, err());
        p.setColor(group, QPalette::Light, panel().lighter(130));
        p.setColor(group, QPalette::Midlight, panel().lighter(115));
        p.setColor(group, QPalette::Mid, line());
        p.setColor(group, QPalette::Dark, bg().darker(140));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(group, QPalette::Highlight, off ? panel() : selection);
        p.setColor(group, QPalette::HighlightedText, off ? dimText : text());
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::LinkVisited, accent());
        p.setColor(group, QPalette::ToolTipBase, raised());
        p.setColor(group, QPalette::ToolTipText, text());
    }
    return p;
}

void apply(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    app.setFont(body());
}

void fill(QWidget* widget, const QColor& colour)
{
    // Working on a copy keeps the widget's other colours. A child widget does not paint its own
    // background by default, so the new Window colour would not show without the auto fill.
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    // Widget classes take their text colour from different roles, so three are set. The Disabled
    // group is left alone: a disabled widget keeps the text colour its palette had for that state.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
    }
    widget->setPalette(p);
}

} // namespace Theme
