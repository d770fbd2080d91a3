#include "FieldLabel.h"

#include "Theme.h"

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFont(Theme::meta());
    Theme::setTextColour(this, Theme::muted());
}
