#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;

// A pane's filter field, in a bar above its table: hidden until opened
// (Ctrl+F); each change of its text is handed on at once. Escape clears it,
// hides it and gives the focus back to the table; Down or Return go to the
// table and keep it.
class NameFilterBar final : public QWidget {
    Q_OBJECT

public:
    NameFilterBar(std::function<void(const QString&)> changed, QWidget* table, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(NameFilterBar)

    // Shows the bar with the focus in its field, the text there selected.
    void open();
    // Clears the text and hides the bar.
    void close();
    QLineEdit* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QWidget* m_table;
};
