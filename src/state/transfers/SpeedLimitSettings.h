#pragma once

#include "model/SpeedLimits.h"

// Every site's speed limits, as the settings keep them
// ("pelinor.limit.upload", "pelinor.limit.download": bytes per second, 0 or
// missing for none).
SpeedLimits readSpeedLimitSettings();
void writeSpeedLimitSettings(const SpeedLimits& limits);
