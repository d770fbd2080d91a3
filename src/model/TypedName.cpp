/*
 * Refuses a slash anywhere in the name, but dots only as the whole name: "..a" passes.
 */
#include "model/TypedName.h"

namespace typedName {

std::optional<QString> problem(const QString& name)
{
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("名称里不能有 /");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("名称不能是 . 或 ..");
    return std::nullopt;
}

} // namespace typedName
