/*
 * Reports each text change of a line edit to a callback and turns a few of its key presses into
 * focus moves. The constructor installs the bar as the field's event filter, so eventFilter() sees
 * a key before the field does and returns true for the keys the field must not get. Clearing in
 * close() goes through textChanged as typing does, so the callback also learns that the filter is
 * empty.
 */
#include "ui/panes/NameFilterBar.h"

#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

NameFilterBar::NameFilterBar(std::function<void(const QString&)> changed, QWidget* table, QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit), m_table(table)
{
    Theme::fill(this, Theme::raised());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 8);
    m_field->setPlaceholderText(QStringLiteral("筛选名称（可用 * 和 ?），Esc 清除"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    layout->addWidget(m_field);
    QObject::connect(m_field, &QLineEdit::textChanged, this,
                     [changed = std::move(changed)](const QString& text) { changed(text); });
    setVisible(false);
}

void NameFilterBar::open()
{
    setVisible(true);
    m_field->selectAll();
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void NameFilterBar::close()
{
    // Read before hiding, because a hidden widget loses the focus. Without it, closing from
    // elsewhere would pull the focus to the table.
    const bool hadFocus = m_field->hasFocus();
    m_field->clear();
    setVisible(false);
    if (hadFocus)
        m_table->setFocus(Qt::OtherFocusReason);
}

bool NameFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On to the rows that are left, the filter kept.
        m_table->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
