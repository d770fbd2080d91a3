/*
 * Assembles a pane from parts the caller supplies: two callbacks for the fixed buttons, further
 * buttons of its own, and the content that fills the rest. After construction only the path text
 * changes, through setPath. The layouts make the passed widgets children of this pane, which then
 * deletes them with itself.
 */
#include "ui/FilePane.h"

#include "ui/BarButton.h"
#include "ui/PathLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FilePane::FilePane(const QString& title, std::function<void()> onUp, std::function<void()> onRefresh,
                   const QList<QWidget*>& extra, QWidget* content, QWidget* parent)
    : QWidget(parent), m_path(new PathLabel)
{
    setMinimumSize(380, 320);

    auto* header = new QWidget;
    Theme::fill(header, Theme::raised());
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    headerLayout->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(Theme::title());
    Theme::setTextColour(titleLabel, Theme::text());
    m_path->setFont(Theme::path());
    Theme::setTextColour(m_path, Theme::muted());
    titleRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_path, 0, Qt::AlignVCenter);
    // Soaks up spare width so that title and path stay together at the left, with at least 8
    // pixels kept free at the right end.
    titleRow->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    headerLayout->addLayout(titleRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addWidget(new BarButton(QStringLiteral("上级"), BarButton::Role::none, true, std::move(onUp)));
    buttonRow->addWidget(
        new BarButton(QStringLiteral("刷新"), BarButton::Role::none, true, std::move(onRefresh)));
    // Shown in the order given, after the two fixed buttons.
    for (QWidget* button : extra)
        buttonRow->addWidget(button);
    // Keeps the buttons at their own width, packed to the left.
    buttonRow->addStretch(1);
    headerLayout->addLayout(buttonRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // The only part with a stretch factor: extra height goes to the content, and the header keeps
    // its own.
    layout->addWidget(content, 1);
}

void FilePane::setPath(const QString& path)
{
    m_path->setText(path);
}
