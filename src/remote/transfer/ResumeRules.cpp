/*
 * Compares a kept record with the sizes and times its caller supplies, and judges which failures
 * leave a partial file.
 */
#include "remote/transfer/ResumeRules.h"

#include "remote/CopyFailure.h"

namespace remote {

bool sameSource(const ResumePoint& kept, qint64 size, qint64 modified)
{
    // An unknown time never matches, even when both sides hold -1.
    return !kept.temporary.isEmpty() && modified >= 0 && kept.sourceSize == size &&
           kept.sourceModified == modified;
}

bool matchesStamp(const ResumePoint& kept, const QString& folder, qint64 size, qint64 modified)
{
    const PartialStamp& stamp = kept.stamp;
    // Without a stamped folder nothing matches; a found size of -1 fails against a stamped 500.
    if (kept.temporary.isEmpty() || stamp.folder.isEmpty() || folder != stamp.folder)
        return false;
    // Grown since, or as it was: never smaller, never older.
    return (stamp.size < 0 || size >= stamp.size) && (stamp.modified < 0 || modified >= stamp.modified);
}

bool keepsPartial(const std::exception_ptr& error, const CopyControl& control)
{
    return control.resume && interruptedByLink(error);
}

} // namespace remote
