/*
 * Fills a read-only text view from the log once at the start, then adds each line the log
 * announces through its added signal, so the log is never read whole again.
 */
#include "ui/log/LogWindow.h"

#include "state/ActivityLog.h"
#include "ui/theme/Theme.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

LogWindow::LogWindow(ActivityLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_view(new QPlainTextEdit)
{
    setWindowTitle(QStringLiteral("日志"));
    resize(760, 420);
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setFont(Theme::path());
    // The view keeps no more than the log does.
    m_view->setMaximumBlockCount(int(ActivityLog::maxLines));
    m_view->setPlainText(log.lines().join(QLatin1Char('\n')));
    m_view->moveCursor(QTextCursor::End);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    QObject::connect(&log, &ActivityLog::added, this, &LogWindow::append);

    auto* close = new QAction(this);
    close->setShortcut(key());
    QObject::connect(close, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only once its action belongs to a widget. Added to the window, it also
    // works while the text view has the focus.
    addAction(close);
}

QKeySequence LogWindow::key()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L);
}

void LogWindow::append(const QString& line)
{
    // Follows new lines only while the user reads the newest ones.
    QScrollBar* bar = m_view->verticalScrollBar();
    // Both values are read before the append, since a new line can raise the maximum and a reader
    // at the bottom would then seem to have scrolled up.
    const bool atBottom = bar->value() == bar->maximum();
    const int kept = bar->value();
    m_view->appendPlainText(line);
    bar->setValue(atBottom ? bar->maximum() : kept);
}
