#pragma once

#include <QWidget>

// The rounded frame around a text field of the site editor: panel fill and a
// one-pixel line border on the same outline, content inset 12 × 10. The
// framed control draws no frame of its own.
class FieldBox final : public QWidget {
    Q_OBJECT

public:
    explicit FieldBox(QWidget* content, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FieldBox)

    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};
