#include "ui/widgets/IntegerValidator.h"

QValidator::State IntegerValidator::validate(QString& input, int&) const
{
    bool ok = false;
    locale().toLongLong(input, &ok);
    if (ok)
        return Acceptable;
    // An empty field, a lone sign or a number cut at a separator can still
    // become one; anything else cannot.
    const QLocale here = locale();
    const bool grouping = !(here.numberOptions() & QLocale::RejectGroupSeparator);
    for (const QChar c : input) {
        if (!c.isDigit() && !(grouping && QString(c) == here.groupSeparator()) &&
            QString(c) != here.negativeSign() && QString(c) != here.positiveSign())
            return Invalid;
    }
    return Intermediate;
}
