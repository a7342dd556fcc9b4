// Formula lists read from the NUMERIX element of a protocol's formula definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ko {

class TXmlNode;

class TNumCmd {
public:
    // An indexed group that never meets a failing test is a faulty definition after this many passes.
    static constexpr int kMaxPasses = 1000;

    TNumCmd() = default;

    // Replaces the lists by the formulas of the NUMERIX child of node; appends the engine name of every
    // result to knownNames. Never raises: a faulty definition is logged and leaves the lists empty.
    void create(std::vector<std::string>& knownNames, const TXmlNode& node);
    static bool usesFrame(const std::string& line);

    std::vector<std::string> commands; // var=term
    std::vector<int32_t> accuracy;
    std::vector<bool> visible;
    std::vector<bool> exported;
    std::vector<int32_t> group;
    std::vector<bool> frame;

private:
    void clear();
};

// A result name as an engine variable name: "/-+()*" and blank become L, M, P, Z, Z, K and _.
std::string toVarName(const std::string& name);

// A formula line split at its first run of "=": the result name before it, the expression after it.
struct TFormulaLine {
    std::string name;
    std::string expression;
};
TFormulaLine splitFormulaLine(const std::string& line);

} // namespace ko
