/*
 * Gives a caption the theme's meta font and muted colour.
 */
#include "ui/widgets/FieldLabel.h"

#include "ui/theme/Theme.h"

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFont(Theme::meta());
    Theme::setTextColour(this, Theme::muted());
}
