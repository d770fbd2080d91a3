#pragma once

#include <Qt>

// Roles shared by the window's item models.
namespace ItemRoles {
// The identity of a row's record (a site's id, an entry's path, a job's id).
inline constexpr int id = Qt::UserRole + 1;
// True for a listing's folder row.
inline constexpr int isFolder = Qt::UserRole + 20;
} // namespace ItemRoles
