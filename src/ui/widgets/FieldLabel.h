#pragma once

#include <QLabel>

// The caption above a field of the site editor.
class FieldLabel final : public QLabel {
    Q_OBJECT

public:
    explicit FieldLabel(const QString& text, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FieldLabel)
};
