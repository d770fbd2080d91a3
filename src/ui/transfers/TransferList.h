#pragma once

#include <QListView>

// The transfer rows as the keyboard reaches them: Tab stops here, the arrow
// keys (and Home, End, the page keys) move along the jobs, Delete asks to
// cancel the job under the cursor and the menu key (or Shift+F10) opens its
// menu there. Rows are never selected: while the keyboard works the list,
// the job under the cursor is ringed in the accent colour; a click on a row
// changes nothing in its look. The cursor follows its job as newer ones
// arrive above it; Tab finds it where it is in view, or puts it on the top
// row in view. A list with no rows says so in their place, and keeps the
// focus.
class TransferList final : public QListView {
    Q_OBJECT

public:
    explicit TransferList(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferList)

    // Puts the cursor on the job with this id while it is listed, else on
    // the first row, and scrolls it into view.
    void placeCursor(const QString& id);
    // What the list says while it has no rows ("没有失败的任务").
    const QString& emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);

Q_SIGNALS:
    // Delete on the job with this id.
    void cancelRequested(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showRing(bool shown);
    // Moves the cursor to row and scrolls it into view; nothing is selected.
    void moveCursorTo(const QModelIndex& row);

    bool m_ringShown = false; // the keyboard brought the focus here, or moved in here
    QString m_emptyText;
};
