#pragma once

#include <QWidget>

class QPushButton;
class QShortcut;
class Store;

// Store's toast as a capsule lying over the top of the detail area, 12
// below its top edge and centred; present exactly while there is a toast
// and the site editor is closed (the editor shows toasts on itself). A
// toast with an action ("撤销") carries its button at the right end, also
// pressed with Ctrl+Z; without one, clicks pass through to what lies below.
class Toast final : public QWidget {
    Q_OBJECT

public:
    Toast(Store& store, QWidget* host);
    Q_DISABLE_COPY_MOVE(Toast)

    const QString& text() const { return m_text; }
    QPushButton* actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void place();
    int actionWidth() const; // the button and the gap before it; 0 without one

    Store& m_store;
    QString m_text;
    QPushButton* m_action;
    QShortcut* m_undoKey;
};
