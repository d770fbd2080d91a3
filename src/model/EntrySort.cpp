/*
 * Converts a pane's order to and from its settings text, with both directions using one name table
 * so that written keys read back.
 */
#include "model/EntrySort.h"

#include <array>

namespace {

constexpr std::array<std::pair<EntrySort::Key, const char*>, 4> keyNames{{
    {EntrySort::Key::listing, "listing"},
    {EntrySort::Key::name, "name"},
    {EntrySort::Key::size, "size"},
    {EntrySort::Key::date, "date"},
}};

} // namespace

QString EntrySort::toText() const
{
    for (const auto& [k, name] : keyNames) {
        if (k == key)
            return QString::fromLatin1(name) +
                   (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    }
    return {};
}

EntrySort EntrySort::fromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    // Matching is exact: a doubled space yields three parts, so "size  desc" falls back to the
    // default, as do "Size desc" and an unknown key.
    if (parts.size() != 2 || (parts.at(1) != QLatin1String("asc") && parts.at(1) != QLatin1String("desc")))
        return {};
    for (const auto& [k, name] : keyNames) {
        if (parts.at(0) == QLatin1String(name))
            return {k, parts.at(1) == QLatin1String("desc")};
    }
    return {};
}
