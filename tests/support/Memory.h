// How much memory an action takes at its peak, from the kernel's count of resident pages.
#pragma once

#include <fstream>
#include <functional>
#include <string>

namespace vltest {

// kB of a "Name:  123 kB" line of /proc/self/status, -1 when missing
inline long long statusKb(const std::string& name)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    return -1;
}

// The growth of the resident set to its peak while the action runs, in bytes; -1 when the peak cannot be
// reset (clear_refs "5" sets it back to the current size).
inline long long residentGrowth(const std::function<void()>& action)
{
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.close();
    if (!reset)
        return -1;
    const long long before = statusKb("VmRSS");
    action();
    const long long peak = statusKb("VmHWM");
    return before < 0 || peak < 0 ? -1 : (peak - before) * 1024;
}

} // namespace vltest
