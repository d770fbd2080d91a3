#pragma once

#include <QWidget>

// One line of text that, when too long, loses its beginning behind an
// ellipsis, so that a path's last folder names stay readable.
class PathLabel final : public QWidget {
    Q_OBJECT

public:
    explicit PathLabel(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PathLabel)

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What fits the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
