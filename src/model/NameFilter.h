#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// The rule of a pane's filter field: a name is shown when it contains the
// text, case-insensitively. "*" stands for any run of characters and "?"
// for one; with them the pattern, too, may match anywhere in the name.
// Every other character, regular-expression syntax included, is itself.
class NameFilter {
public:
    NameFilter() = default;
    explicit NameFilter(const QString& text);

    const QString& text() const { return m_text; }
    // An empty filter shows every name.
    bool isEmpty() const { return m_text.isEmpty(); }
    bool matches(const QString& name) const;

    friend bool operator==(const NameFilter& a, const NameFilter& b) { return a.m_text == b.m_text; }

private:
    QString m_text;
    std::optional<QRegularExpression> m_wildcards; // only when the text holds "*" or "?"
};
