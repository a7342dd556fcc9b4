/*
 * Scans the device folder for serial nodes and answers their paths in order of preference. The
 * by-id links are read first, because the nodes they resolve to form the set that keeps the second
 * scan from listing the same adapter twice. That scan sorts the remaining nodes into groups by
 * name prefix, and naturalLess orders the links and each group before they are joined.
 */
#include "platform/PortLister.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace ko::platform {

namespace fs = std::filesystem;

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// "ttyUSB12" with prefix "ttyUSB": a prefix followed by digits only
bool numbered(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + long(prefix.size()), name.end(), isDigitChar);
}

// a ttyS node is a real port when the serial core gives it a UART type other than 0 (unknown)
bool hasUart(const fs::path& sysRoot, const std::string& name)
{
    std::ifstream in(sysRoot / name / "type");
    long type = 0;
    return in >> type && type != 0;
}

// The path with its links followed, so that a by-id link and its node compare equal; empty when it
// cannot be resolved.
std::string resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    return ec ? std::string() : r.string();
}

} // namespace

bool naturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigitChar(a[i]) && isDigitChar(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigitChar(a[ei]))
                ++ei;
            while (ej < b.size() && isDigitChar(b[ej]))
                ++ej;
            // Leading zeros are skipped but the last digit stays, so "000" compares as "0".
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            // Without leading zeros the longer run is the larger number: 2 against 10 is one digit
            // against two. No conversion is made, so long runs cannot overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up: the one with less left comes first. "a01" and "a1" both leave nothing,
    // so neither is less.
    return a.size() - i < b.size() - j;
}

PortLister::PortLister(std::string devRoot, std::string sysRoot) : dev_(std::move(devRoot)), sys_(std::move(sysRoot)) {}

std::vector<std::string> PortLister::ports() const
{
    std::vector<std::string> byId;
    std::set<std::string> named; // nodes that a by-id link already stands for
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty loop.
    for (const auto& e : fs::directory_iterator(fs::path(dev_) / "serial" / "by-id", ec)) {
        std::string target = resolved(e.path());
        if (target.empty())
            continue; // dangling link: the adapter is gone
        byId.push_back(e.path().string());
        named.insert(target);
    }
    std::sort(byId.begin(), byId.end(), naturalLess);

    static const char* const prefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    std::vector<std::string> groups[3];
    for (const auto& e : fs::directory_iterator(fs::path(dev_), ec)) {
        std::string name = e.path().filename().string();
        for (int g = 0; g < 3; ++g) {
            if (!numbered(name, prefixes[g]))
                continue;
            if (g == 2 && !hasUart(sys_, name))
                break;
            // An unresolvable node gives an empty string, which named never holds, so it is still
            // listed.
            if (!named.count(resolved(e.path())))
                groups[g].push_back(e.path().string());
            break;
        }
    }
    std::vector<std::string> out = std::move(byId);
    for (auto& g : groups) {
        std::sort(g.begin(), g.end(), naturalLess);
        out.insert(out.end(), g.begin(), g.end());
    }
    return out;
}

} // namespace ko::platform
