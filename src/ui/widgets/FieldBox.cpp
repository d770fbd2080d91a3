#include "ui/widgets/FieldBox.h"

#include "ui/theme/Theme.h"
#include "ui/widgets/AlignedStroke.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal radius = 8;
constexpr int padX = 12;
constexpr int padY = 10;
// A line edit keeps this much room between its edge and its text.
constexpr int lineEditMargin = 2;

} // namespace

FieldBox::FieldBox(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padX, padY, padX, padY);
    layout->addWidget(content, 1);
    content->setFont(Theme::body());

    // The box is the only frame: the field paints neither frame nor base,
    // and its text starts padX from the border.
    if (auto* field = qobject_cast<QLineEdit*>(content)) {
        field->setFrame(false);
        layout->setContentsMargins(padX - lineEditMargin, padY, padX - lineEditMargin, padY);
    }
    QPalette p = content->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Active, QPalette::Text, Theme::text());
    p.setColor(QPalette::Inactive, QPalette::Text, Theme::text());
    content->setPalette(p);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
}

void FieldBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-point outline just inside the edge.
    const AlignedStroke stroke = AlignedStroke::inside(painter, rect(), 1);
    QPainterPath outline;
    outline.addRoundedRect(stroke.path, radius, radius);
    painter.fillPath(outline, Theme::panel());
    QPen pen(Theme::line(), stroke.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(outline, pen);
}
