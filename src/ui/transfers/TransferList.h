#pragma once

#include <QListView>

// The transfer rows as the keyboard reaches them: Tab stops here, the arrow
// keys (and Home, End, the page keys) move along the jobs, Delete asks to
// cancel the job under the cursor and the menu key (or Shift+F10) opens its
// menu there. Rows are never selected: while the keyboard works the list,
// the job under the cursor is ringed in the accent colour; a click on a row
// changes nothing in its look.
class TransferList final : public QListView {
    Q_OBJECT

public:
    explicit TransferList(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferList)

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

    bool m_ringShown = false; // the keyboard brought the focus here, or moved in here
};
