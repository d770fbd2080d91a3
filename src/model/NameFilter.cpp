#include "model/NameFilter.h"

namespace {

// The regular expression for a text with wildcards: every other character
// escaped, so that "a+b(1)" means exactly those characters.
QString patternOf(const QString& text)
{
    QString pattern;
    QString literal; // plain characters not yet added
    const auto addLiteral = [&] {
        pattern += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
            addLiteral();
            pattern += c == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
        } else {
            literal += c;
        }
    }
    addLiteral();
    return pattern;
}

} // namespace

NameFilter::NameFilter(const QString& text) : m_text(text)
{
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'))) {
        m_wildcards.emplace(patternOf(text), QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
        m_wildcards->optimize();
    }
}

bool NameFilter::matches(const QString& name) const
{
    if (m_wildcards)
        return m_wildcards->match(name).hasMatch();
    return name.contains(m_text, Qt::CaseInsensitive);
}
