#pragma once

// What to do with an edit whose remote file changed since it was opened or
// last uploaded: "覆盖", "另存为副本" (upload beside it under a new name),
// or "取消" (upload nothing now).
enum class EditConflictAnswer { overwrite, saveCopy, cancel };
