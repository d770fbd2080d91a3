#pragma once

#include <QValidator>

// Lets a field hold only what the user's locale reads as a 64-bit integer
// (its digits and, unless the locale rejects them, group separators), or a
// start of one. Letters are refused.
class IntegerValidator final : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    Q_DISABLE_COPY_MOVE(IntegerValidator)

    State validate(QString& input, int& pos) const override;
};
