#include "remote/transfer/ResumeRules.h"

#include "remote/CopyFailure.h"

namespace remote {

bool sameSource(const ResumePoint& kept, qint64 size, qint64 modified)
{
    return !kept.temporary.isEmpty() && modified >= 0 && kept.sourceSize == size &&
           kept.sourceModified == modified;
}

bool keepsPartial(const std::exception_ptr& error, const CopyControl& control)
{
    return control.resume && interruptedByLink(error);
}

} // namespace remote
