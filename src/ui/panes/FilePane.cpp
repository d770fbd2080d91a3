/*
 * Frames a table it is given and swaps the path label for a text field while a folder is being
 * typed. editPath starts the swap, and Return, Escape and a loss of focus all end it through
 * endEdit. A typed folder only goes out as pathEntered; the label keeps the old path until the
 * owner calls setPath. The constructor finds m_table, which the filter bar, focusChain and endEdit
 * rely on.
 */
#include "ui/panes/FilePane.h"

#include "ui/panes/NameFilterBar.h"
#include "ui/panes/PaneKeys.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/PathLabel.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

FilePane::FilePane(const QString& title, std::function<void()> onUp, std::function<void()> onRefresh,
                   const QList<QWidget*>& extra, QWidget* content, QWidget* parent)
    : QWidget(parent), m_header(new QWidget), m_path(new PathLabel), m_field(new QLineEdit),
      m_summary(new QLabel)
{
    Theme::fill(m_header, Theme::raised());
    auto* headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    headerLayout->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(Theme::title());
    Theme::setTextColour(titleLabel, Theme::text());
    m_path->setFont(Theme::path());
    Theme::setTextColour(m_path, Theme::muted());
    m_field->setFont(Theme::path());
    m_field->setVisible(false);
    // Keeps the field out of the Tab order; editPath gives it the focus directly.
    m_field->setFocusPolicy(Qt::ClickFocus);
    // Lets eventFilter see Escape and the loss of focus before the field does.
    m_field->installEventFilter(this);
    titleRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_path, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_field, 1, Qt::AlignVCenter);
    titleRow->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    headerLayout->addLayout(titleRow);

    // The buttons wrap onto a second row rather than cut their titles.
    auto* buttonRow = new FlowLayout(8);
    // The order here is both the order on screen and the one focusChain returns.
    m_buttons = {new BarButton(QStringLiteral("上级"), BarButton::Role::none, true, std::move(onUp)),
                 new BarButton(QStringLiteral("刷新"), BarButton::Role::none, true, std::move(onRefresh))};
    m_buttons += extra;
    for (QWidget* button : std::as_const(m_buttons))
        buttonRow->addWidget(button);
    headerLayout->addLayout(buttonRow);
    headerLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(content, 1);
    m_summary->setFont(Theme::meta());
    Theme::setTextColour(m_summary, Theme::muted());
    m_summary->setContentsMargins(12, 4, 12, 4);
    // Its text never widens the pane: the panes share the window's width evenly.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_summary->setVisible(false);
    layout->addWidget(m_summary);
    // The content is the table, or holds it (a table's own children hold
    // item views too: its headers).
    m_table = qobject_cast<QAbstractItemView*>(content);
    if (!m_table)
        m_table = content->findChild<QAbstractItemView*>();
    // Content without an item view stands in for the table itself, so m_table is never null.
    if (!m_table)
        m_table = content;

    QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const QString typed = m_field->text().trimmed();
        // The field is closed and the focus handed back before any receiver of pathEntered runs.
        // Blank input only closes the field.
        endEdit();
        if (!typed.isEmpty())
            Q_EMIT pathEntered(typed);
    });
}

void FilePane::setPath(const QString& path)
{
    m_path->setText(path);
}

void FilePane::editPath()
{
    m_field->setText(m_path->text());
    m_path->setVisible(false);
    m_field->setVisible(true);
    m_field->selectAll();
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void FilePane::endEdit()
{
    // Hiding the field while it has the focus sends a FocusOut, which calls this method again
    // through eventFilter. The field no longer counts as visible by then, so the second call ends
    // here.
    if (!m_field->isVisible())
        return;
    // Read before hiding, which moves the focus away. If the user left by clicking another
    // control, this is false and the focus stays where they put it.
    const bool hadFocus = m_field->hasFocus();
    m_field->setVisible(false);
    m_path->setVisible(true);
    if (hadFocus)
        m_table->setFocus(Qt::OtherFocusReason);
}

bool FilePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            endEdit();
            // Consumed, so Escape does nothing further in the field or its parents. The FocusOut
            // below is passed on, as the field needs it too.
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            endEdit();
    }
    return QWidget::eventFilter(watched, event);
}

void FilePane::addFilter(std::function<void(const QString&)> changed)
{
    m_filter = new NameFilterBar(std::move(changed), m_table);
    // Index 1 lies between the header at 0 and the content. The cast holds because the constructor
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_filter);
    addPaneKey(this, {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { m_filter->open(); });
}

void FilePane::closeFilter()
{
    if (m_filter)
        m_filter->close();
}

QList<QWidget*> FilePane::focusChain() const
{
    return m_buttons + QList<QWidget*>{m_table};
}

void FilePane::setSummary(const QString& text)
{
    m_summary->setText(text);
    m_summary->setVisible(!text.isEmpty());
}
