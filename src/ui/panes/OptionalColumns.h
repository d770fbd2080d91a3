#pragma once

#include <QObject>
#include <QString>

class QTableView;

// The columns of a file pane's table that the user turns on from its
// header's context menu (权限, 所有者/组): off at first, so the pane keeps
// its usual three columns, and remembered under settingsKey.
class OptionalColumns final : public QObject {
    Q_OBJECT

public:
    OptionalColumns(QTableView* table, const QString& settingsKey);
    Q_DISABLE_COPY_MOVE(OptionalColumns)

    // Shows or hides the column and remembers it.
    void setShown(int column, bool shown);

private:
    void showMenu(const QPoint& pos);

    QTableView* m_table;
    QString m_settingsKey;
};
