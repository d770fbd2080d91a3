#pragma once

#include <QKeySequence>
#include <QWidget>

class ActivityLog;
class QPlainTextEdit;

// The log the user can open (查看 → 日志): every line of the activity log,
// newest at the bottom, selectable and copyable, following new lines while
// the view is at the bottom. A window of its own beside the main one; the
// key that opens it there closes it here.
class LogWindow final : public QWidget {
    Q_OBJECT

public:
    explicit LogWindow(ActivityLog& log, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LogWindow)

    // Ctrl+Shift+L: opens and closes the log.
    static QKeySequence key();

    // The text view, for tests.
    QPlainTextEdit* view() const { return m_view; }

private:
    void append(const QString& line);

    QPlainTextEdit* m_view;
};
