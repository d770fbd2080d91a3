#pragma once

#include <QWidget>

class Store;

// Store's toast as a capsule lying over the top of the detail area, 12
// below its top edge and centred; present exactly while there is a toast
// and the site editor is closed (the editor shows toasts on itself).
class Toast final : public QWidget {
    Q_OBJECT

public:
    Toast(Store& store, QWidget* host);
    Q_DISABLE_COPY_MOVE(Toast)

    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void place();

    Store& m_store;
    QString m_text;
};
