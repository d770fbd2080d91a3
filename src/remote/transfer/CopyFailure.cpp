/*
 * Sorts a copy's failure by exception type: a lost connection, closed channel or missing
 * connection counts as the link's.
 */
#include "remote/CopyFailure.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"

namespace remote {

bool interruptedByLink(const std::exception_ptr& error)
{
    return failedWith<ConnectionLost>(error) || failedWith<ChannelClosed>(error) ||
           failedWith<NotConnected>(error);
}

} // namespace remote
