#include "model/TransferJob.h"

#include "model/TransferText.h"

QString TransferJob::message() const
{
    return TransferText::of(*this).message;
}
