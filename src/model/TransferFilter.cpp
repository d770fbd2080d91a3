/*
 * Decides which transfer rows a filter lets through and turns a filter into its settings text and
 * back. Both conversions walk the same table, so the two directions cannot disagree.
 */
#include "model/TransferFilter.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<TransferFilter, const char*>, 4> filterNames{{
    {TransferFilter::all, "all"},
    {TransferFilter::inProgress, "inProgress"},
    {TransferFilter::failed, "failed"},
    {TransferFilter::done, "done"},
}};

} // namespace

namespace transferFilter {

bool shows(TransferFilter filter, TransferPhase phase)
{
    switch (filter) {
    case TransferFilter::inProgress:
        return phase == TransferPhase::copying || phase == TransferPhase::waitingForLink ||
               phase == TransferPhase::paused;
    case TransferFilter::failed:
        return phase == TransferPhase::failed;
    case TransferFilter::done:
        return phase == TransferPhase::done || phase == TransferPhase::doneInPlace ||
               phase == TransferPhase::doneRestarted;
    case TransferFilter::all:
        break;
    }
    // Reached for all through the break above; with no default label, a compiler can warn about an
    // enumerator left out of the switch.
    return true;
}

QString toText(TransferFilter filter)
{
    for (const auto& [f, name] : filterNames) {
        if (f == filter)
            return QString::fromLatin1(name);
    }
    return {};
}

TransferFilter fromText(const QString& text)
{
    // The match is exact, case included: "failed" gives failed, while "Failed" falls through to
    // all.
    for (const auto& [f, name] : filterNames) {
        if (text == QLatin1String(name))
            return f;
    }
    return TransferFilter::all;
}

} // namespace transferFilter
