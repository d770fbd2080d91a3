#pragma once

#include "remote/TransferProgress.h"

#include <chrono>

// Reports progress at most about ten times a second; the final report is the
// caller's.
class ProgressThrottle {
public:
    explicit ProgressThrottle(TransferProgress progress) : m_progress(std::move(progress)) {}
    void update(qint64 done, qint64 total);

private:
    TransferProgress m_progress;
    std::chrono::steady_clock::time_point m_last{};
};
