// A catalogue with one sampling protocol and its formulas, and a log file, as at run time.
#pragma once

#include "formula/Koformulalist.h"
#include "library/Kolog.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vlbench {

using Bytes = std::vector<unsigned char>;

// a sampling run of count points, 10 us apart (its samples: vltest::sawtoothSamples)
inline Bytes program(int count)
{
    return {3, 1, 12, 0, 10, 1, 13, 0, 0, 0, 10, Bytes::value_type(count >> 8), Bytes::value_type(count), 0, 0};
}

// ten formulas over a curve of 500 points, as a catalogue entry holds them
inline const char* const kTenFormulas = "<NUMERIX><G type='none'>"
                                        "<FORMULA var='Fo' term='F{21}' accuracy='0'/>"
                                        "<FORMULA var='Fm' term='max(F)'/>"
                                        "<FORMULA var='Fv' term='Fm-Fo'/>"
                                        "<FORMULA var='Fv/Fm' term='Fv/Fm' accuracy='3'/>"
                                        "<FORMULA var='Area' term='integral(F, 1, 5000)'/>"
                                        "<FORMULA var='Mean' term='average(F, 1, 5000)'/>"
                                        "<FORMULA var='F1ms' term='F{1 ms}'/>"
                                        "<FORMULA var='F2ms' term='F{2 ms}'/>"
                                        "<FORMULA var='Ratio' term='F2ms/F1ms' visible='false'/>"
                                        "<FORMULA var='Twice' term='Mean*2+Fo' accuracy='1'/>"
                                        "</G></NUMERIX>";

// The protocol "Run" of the given points with the formula file's text, in a folder of its own.
class RunCatalogue {
public:
    RunCatalogue(const std::string& name, int points, const std::string& formulas)
        : base(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(base / "config");
        std::filesystem::create_directories(base / "protocols");
        const Bytes p = program(points);
        std::ofstream(base / "protocols/run.pbin", std::ios::binary)
            .write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        std::ofstream(base / "protocols/run.xml") << formulas;
        std::ofstream(base / "config/protocols.xml")
            << "<?xml version='1.0'?><PROTOCOLS><P numerix='run.xml' binary='run.pbin' name='Run'/></PROTOCOLS>";
        verdolux::TFormulaList::instance()->load((base / "config/protocols.xml").c_str());
        ko::logOpen((base / "log.txt").c_str());
    }
    ~RunCatalogue()
    {
        ko::logClose();
        std::filesystem::remove_all(base);
    }
    RunCatalogue(const RunCatalogue&) = delete;
    RunCatalogue& operator=(const RunCatalogue&) = delete;

    const std::filesystem::path base;
};

// The process's resident size and the peak of it since the last resetPeak (or the start), in MiB, from
// /proc/self/status.
inline double statusMib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) {
            double kib = 0;
            std::istringstream(line.substr(field.size() + 1)) >> kib;
            return kib / 1024.0;
        }
    return 0;
}
inline double residentMib() { return statusMib("VmRSS"); }
inline double peakMib() { return statusMib("VmHWM"); }
// Starts the peak anew at the present resident size; false where the system does not allow it.
inline bool resetPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// The resident size before the first run of the benchmark at that size, the peak started there: the
// library calls a benchmark more than once, and the later calls find the heap the first one left.
inline double residentBeforeFirstRun(const std::string& benchmark, long size)
{
    static std::map<std::pair<std::string, long>, double> before;
    auto [it, first] = before.try_emplace({benchmark, size}, 0.0);
    if (first) {
        it->second = residentMib();
        resetPeak();
    }
    return it->second;
}

} // namespace vlbench
