#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class PathLabel;

// The frame both file panes share: a raised header with the title, the
// current path and a row of buttons ("上级", "刷新", then the pane's own),
// and the pane's table below.
class FilePane final : public QWidget {
    Q_OBJECT

public:
    FilePane(const QString& title, std::function<void()> onUp, std::function<void()> onRefresh,
             const QList<QWidget*>& extra, QWidget* content, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FilePane)

    void setPath(const QString& path);
    const PathLabel* pathLabel() const { return m_path; }

private:
    PathLabel* m_path;
};
