/*
 * Keeps, per server and until the process ends, the lowest channel count learned, and caps later
 * requests at it.
 */
#include "remote/ssh/ChannelLimits.h"

#include <QHash>
#include <algorithm>
#include <mutex>

namespace {

struct Learned {
    std::mutex mutex;
    QHash<QString, int> limits; // under mutex
};

Learned& learned()
{
    static Learned instance;
    return instance;
}

} // namespace

int allowedChannels(const QString& server, int wanted)
{
    Learned& all = learned();
    const std::lock_guard lock(all.mutex);
    // A server with no entry falls back to wanted, so nothing is capped.
    return std::min(wanted, all.limits.value(server, wanted));
}

void learnChannelLimit(const QString& server, int granted)
{
    Learned& all = learned();
    const std::lock_guard lock(all.mutex);
    const auto known = all.limits.constFind(server);
    // A known limit only falls: with 8 stored, learning 10 keeps 8.
    all.limits.insert(server, known == all.limits.constEnd() ? granted : std::min(*known, granted));
}
