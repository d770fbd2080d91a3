#pragma once

#include <QtGlobal>
#include <functional>

// Reports a copy's progress: called from any thread with (bytes done,
// bytes total).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;
