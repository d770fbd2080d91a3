#pragma once

#include "remote/CopyControl.h"
#include "remote/ResumePoint.h"

#include <exception>

// When a copy goes on from the partial file an earlier attempt kept, and
// when it keeps its own.
namespace remote {

// Whether kept was begun from a source of this size and modification time,
// both known (a time of -1 is unknown).
bool sameSource(const ResumePoint& kept, qint64 size, qint64 modified);

// Whether a file found where kept's partial file was left, lying in folder,
// of this size and modification time (-1 where unknown), can be the one the
// record stamped (see remote/PartialStamp.h). A local file's inode is for
// its caller to compare.
bool matchesStamp(const ResumePoint& kept, const QString& folder, qint64 size, qint64 modified);

// A copy keeps its partial file for a later attempt only when the link went
// away under it, and only for a caller that will make one.
bool keepsPartial(const std::exception_ptr& error, const CopyControl& control);

} // namespace remote
