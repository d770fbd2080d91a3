#pragma once

#include "model/TransferPhase.h"

#include <QString>

// Which rows the transfer list shows: every row (全部), the copies not yet
// ended (进行中: copying, waiting for the link, or paused), the failed ones
// (失败), or those done in any way (完成).
enum class TransferFilter { all, inProgress, failed, done };

namespace transferFilter {

// Whether a row in phase is shown under filter.
bool shows(TransferFilter filter, TransferPhase phase);
// The form kept in the settings ("failed"); text that is not one gives all.
QString toText(TransferFilter filter);
TransferFilter fromText(const QString& text);

} // namespace transferFilter
