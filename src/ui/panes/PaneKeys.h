#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QWidget>
#include <functional>

// A key that runs command while the focus is anywhere inside pane (its
// table, its buttons). Text fields inside keep the editing keys they use.
inline QAction* addPaneKey(QWidget* pane, const QList<QKeySequence>& keys, std::function<void()> command)
{
    auto* action = new QAction(pane);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, pane, [command = std::move(command)] { command(); });
    pane->addAction(action);
    return action;
}
