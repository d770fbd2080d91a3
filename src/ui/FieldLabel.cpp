/*
 * A label in the theme's meta font and muted text colour.
 */
#include "ui/FieldLabel.h"

#include "ui/Theme.h"

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFont(Theme::meta());
    Theme::setTextColour(this, Theme::muted());
}
