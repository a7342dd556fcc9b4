// The core shared by the reference lists of both document generations: ordering by calendar time and
// the reference valid at a time, interpolated between its two neighbours.
#pragma once

#include "records/Kogps.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace verdolux::reflist {

// Whole seconds since 2000-01-01 00:00:00 of a packed time; raises ko::ConvertError when the word names
// no valid date and time.
std::int64_t seconds(TVerdoTime t);

// How the interpolation takes its differences.
enum class Arithmetic {
    exact,  // second counts subtracted as integers
    single, // second counts and readings first rounded to single precision
};

float interpolate(Arithmetic mode, std::int64_t sP, std::int64_t sN, std::int64_t sT, int vP, int vN);

// Sorts by the calendar time of each entry, ascending; every time is converted once, before anything
// moves, so an invalid time raises with the list unchanged. The entries are moved, never copied.
template <class T, class TimeOf> void sortByTime(std::vector<T>& list, TimeOf timeOf)
{
    std::vector<std::pair<std::int64_t, size_t>> keyed; // the time and where the entry stands
    keyed.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        keyed.emplace_back(seconds(timeOf(list[i])), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (const auto& [time, at] : keyed)
        sorted.push_back(std::move(list[at]));
    list = std::move(sorted);
}

// The reference at time t of a list sorted by sortByTime: 1.0 for an empty list, the only reading of a
// list of one, the first reading up to the first time, the last after the last time, else the
// interpolation between the last entry before t and the next one.
template <class T, class TimeOf, class ValueOf>
float refValue(const std::vector<T>& list, TVerdoTime t, Arithmetic mode, TimeOf timeOf, ValueOf valueOf)
{
    const size_t n = list.size();
    if (n == 0)
        return 1.0f;
    if (n == 1)
        return static_cast<float>(valueOf(list[0]));
    const std::int64_t sT = seconds(t);
    auto next = std::partition_point(list.begin(), list.end(), [&](const T& e) { return seconds(timeOf(e)) < sT; });
    if (next == list.begin())
        return static_cast<float>(valueOf(list.front()));
    if (next == list.end())
        return static_cast<float>(valueOf(list.back()));
    const T& previous = *(next - 1);
    return interpolate(mode, seconds(timeOf(previous)), seconds(timeOf(*next)), sT, valueOf(previous), valueOf(*next));
}

} // namespace verdolux::reflist
