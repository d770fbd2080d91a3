#pragma once

#include <QString>
#include <optional>

// Names the user types for an entry of the folder shown (a new folder, a
// new name), local or remote: one entry of that folder, never a path.
namespace typedName {

// Why name cannot name an entry of the folder: "名称里不能有 /" and the
// like; nullopt when it can. Names a server lists are checked apart, with
// a message of their own.
std::optional<QString> problem(const QString& name);

} // namespace typedName
