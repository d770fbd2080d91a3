#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class NameFilterBar;
class PathLabel;
class QLabel;
class QLineEdit;

// The frame both file panes share: a raised header with the title, the
// current path and a row of buttons ("上级", "刷新", then the pane's own),
// and the pane's table below. The path turns into a field for typing a
// folder while editPath runs.
class FilePane final : public QWidget {
    Q_OBJECT

public:
    FilePane(const QString& title, std::function<void()> onUp, std::function<void()> onRefresh,
             const QList<QWidget*>& extra, QWidget* content, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FilePane)

    void setPath(const QString& path);
    QLineEdit* pathField() const { return m_field; }
    // Shows the path as a field, selected, with the focus; Return enters it,
    // Escape or leaving the field gives the path back.
    void editPath();
    // Adds the filter bar above the table, opened with Ctrl+F; changed gets
    // each text typed there (empty once it is cleared).
    void addFilter(std::function<void(const QString&)> changed);
    // Clears the filter and hides its bar.
    void closeFilter();
    // The pane's controls in reading order: its buttons, then its table.
    QList<QWidget*> focusChain() const;
    // The raised bar above the table (title, path and buttons); spare
    // height it is given goes below the buttons.
    QWidget* header() const { return m_header; }
    // The line under the table: what it lists and what is selected (see EntrySummary); none while empty.
    void setSummary(const QString& text);
    QLabel* summary() const { return m_summary; }

Q_SIGNALS:
    void pathEntered(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endEdit();

    QWidget* m_header;
    PathLabel* m_path;
    QLineEdit* m_field;
    QList<QWidget*> m_buttons;
    QWidget* m_table;
    QLabel* m_summary;
    NameFilterBar* m_filter = nullptr;
};
