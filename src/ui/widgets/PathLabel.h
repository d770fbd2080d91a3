#pragma once

#include <QWidget>

// One line of text that is elided only when it does not fit its width: at
// the head for paths (so that the last folder names stay readable), or at
// the tail. Elided, the whole text is the tooltip.
class PathLabel final : public QWidget {
    Q_OBJECT

public:
    explicit PathLabel(Qt::TextElideMode mode = Qt::ElideLeft, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PathLabel)

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What fits the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    Qt::TextElideMode m_mode;
    QString m_text;
};
