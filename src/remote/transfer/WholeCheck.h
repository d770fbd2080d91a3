#pragma once

#include "remote/connection/Connection.h"

#include <QString>

namespace remote {

// A copy continued from an earlier attempt is checked as whole before it
// takes the destination's place: where the server offers check-file, its
// hash of remotePath must equal this machine's hash of localPath. Throws
// ResumedFileMismatch (action, shown) when they differ; where the server
// offers no hash, nothing is compared.
Task<void> checkSameHash(Connection& connection, QString remotePath, QString localPath, QString action,
                         QString shown);

} // namespace remote
