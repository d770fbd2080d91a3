#pragma once

// What to do with a file whose destination already exists.
enum class ConflictAction { overwrite, skip, keepBoth };

// The answer to one conflict question; applyToRest: the same for every
// later conflict of the same move, without asking again.
struct ConflictAnswer {
    ConflictAction action = ConflictAction::skip;
    bool applyToRest = false;
};
