/*
 * Builds the command list of a formula tree. The groups under NUMERIX are read in document order,
 * and each FORMULA becomes a "var=term" line, with its display settings in lists that run parallel
 * to the lines. Indexed groups are repeated with a rising number put into their texts until an
 * EXIST or NOEXIST test fails. The tests look at a set of known names that grows with each formula
 * added, so the order of groups and children decides the result. Two helpers turn names into
 * variable names and split a line again.
 */
#include "formula/Konumcmd.h"

#include "library/Kolog.h"
#include "library/Koxml.h"

#include <string_view>
#include <unordered_set>

namespace ko {

namespace {

// Bounds a width or precision as well as the expanded text, so a short pattern cannot demand a
// huge result.
constexpr size_t kPatternLimit = 4095;

[[noreturn]] void badPattern(const std::string& pattern)
{
    logError("TNumCmd::create bad index pattern %s", pattern.c_str());
}

// One integer conversion as printf prints it: flags "-+ 0", width, precision.
std::string formatIndex(int n, std::string_view flags, size_t width, int precision)
{
    // Widened before the sign is changed, because the smallest int has no positive counterpart in
    // int.
    std::string digits = std::to_string(n < 0 ? -int64_t{n} : int64_t{n});
    // As in printf, a zero printed with precision 0 has no digits.
    if (precision == 0 && n == 0)
        digits.clear();
    if (precision > 0 && digits.size() < static_cast<size_t>(precision))
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    auto has = [&](char f) { return flags.find(f) != std::string_view::npos; };
    std::string sign = n < 0 ? "-" : has('+') ? "+" : has(' ') ? " " : "";
    size_t length = sign.size() + digits.size();
    if (length >= width)
        return sign + digits;
    size_t pad = width - length;
    if (has('-'))
        return sign + digits + std::string(pad, ' ');
    // Zeros go between sign and digits, and only when no precision is given: 7 with "%03d" gives
    // "007", but "%3.2d" gives " 07". A '-' flag has been handled before and overrides the zeros.
    if (has('0') && precision < 0)
        return sign + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + sign + digits;
}

// Expands an index pattern: "%%" and integer conversions ("%d", "%i" with flags, width, precision)
// that each print n. Anything else, more conversions than allowed or a longer result is refused.
std::string expand(const std::string& pattern, int n, int maxConversions)
{
    std::string out;
    int conversions = 0;
    size_t i = 0;
    auto number = [&] {
        size_t value = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
            value = value * 10 + static_cast<size_t>(pattern[i++] - '0');
            // Tested after every digit, so the value cannot overflow however long the run of
            // digits is.
            if (value > kPatternLimit)
                badPattern(pattern);
        }
        return value;
    };
    while (i < pattern.size()) {
        char c = pattern[i++];
        if (c != '%') {
            out += c;
        } else if (i < pattern.size() && pattern[i] == '%') {
            out += '%';
            ++i;
        } else {
            size_t flagsStart = i;
            while (i < pattern.size() && std::string_view("-+ 0").find(pattern[i]) != std::string_view::npos)
                ++i;
            std::string_view flags(pattern.data() + flagsStart, i - flagsStart);
            size_t width = number();
            // Stands for "no precision given", which differs from ".0" or a lone ".", both of
            // which give 0.
            int precision = -1;
            if (i < pattern.size() && pattern[i] == '.') {
                ++i;
                precision = static_cast<int>(number());
            }
            // The end of the text is tested first, so a pattern ending in '%' is refused without
            // reading past it. The counter is raised last, only for a valid conversion.
            if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i') || ++conversions > maxConversions)
                badPattern(pattern);
            ++i;
            out += formatIndex(n, flags, width, precision);
        }
        if (out.size() > kPatternLimit)
            badPattern(pattern);
    }
    return out;
}

bool isComment(const TXmlNode& node) { return dynamic_cast<const TXmlComment*>(&node) != nullptr; }

} // namespace

// The lists share one index per command, so they are emptied together.
void TNumCmd::clear()
{
    commands.clear();
    accuracy.clear();
    visible.clear();
    exported.clear();
    group.clear();
    frame.clear();
}

// Names known beforehand come in through knownNames, and the variables of added formulas are
// appended to it, so later calls can test for them. Errors do not leave this method: they end in
// empty lists and a log line. A node without NUMERIX gives empty lists as well.
void TNumCmd::create(std::vector<std::string>& knownNames, const TXmlNode& node)
{
    clear();
    try {
        if (node.find("NUMERIX") < 0)
            return;
        const TXmlNode& numerix = node["NUMERIX"];
        // A set for quick tests; addLine keeps it in step with the caller's vector.
        std::unordered_set<std::string> known(knownNames.begin(), knownNames.end());

        auto addLine = [&](const TXmlNode& formula, const std::string& var, const std::string& term) {
            const TXmlAttrList& attrs = formula.attributes;
            std::string line = var + "=" + term;
            commands.push_back(line);
            frame.push_back(usesFrame(line));
            // Missing attributes get defaults: accuracy 3, visible, not exported, and group -1.
            accuracy.push_back(attrs.find("accuracy") >= 0 ? attrs["accuracy"].asInt() : 3);
            visible.push_back(attrs.find("visible") >= 0 ? attrs["visible"].asBool() : true);
            bool exportFlag = attrs.find("export") >= 0 ? attrs["export"].asBool() : false;
            group.push_back(attrs.find("group") >= 0 ? attrs["group"].asInt() : -1);
            exported.push_back(exportFlag);
            // Names are stored in converted form, while the tests compare their text unconverted.
            // A formula for "Fv/Fm" is therefore found by a test for "FvLFm".
            std::string name = toVarName(var);
            known.insert(name);
            knownNames.push_back(std::move(name));
        };
        // One pass over a group's children; false when a test failed. Index -1 reads the texts as they are.
        auto pass = [&](const TXmlNode& groupNode, int n) {
            auto text = [&](const TXmlNode& child, const char* attr, int conversions) {
                std::string value = child.attributes[attr].asString();
                // With index -1 a '%' is an ordinary character. Otherwise a test name may hold one
                // conversion, and a variable or term up to 16.
                return n < 0 ? value : expand(value, n, conversions);
            };
            for (int k = 0; k < groupNode.count(); ++k) {
                const TXmlNode& child = groupNode[k];
                if (isComment(child))
                    continue;
                if (child.name == "EXIST") {
                    if (!known.count(text(child, "name", 1)))
                        return false;
                } else if (child.name == "NOEXIST") {
                    if (known.count(text(child, "name", 1)))
                        return false;
                } else if (child.name == "FORMULA") {
                    std::string var = text(child, "var", 16);
                    std::string term = text(child, "term", 16);
                    addLine(child, var, term);
                }
            }
            return true;
        };

        for (int i = 0; i < numerix.count(); ++i) {
            const TXmlNode& groupNode = numerix[i];
            if (isComment(groupNode))
                continue;
            // Such a group runs once, and the result of its tests does not matter here, since a
            // failed test has already stopped it.
            if (groupNode.attributes["type"].asString() == "none") {
                pass(groupNode, -1);
                continue;
            }
            // Counts from 1. With F1 and F2 known, a group that starts with EXIST "F%d" adds its
            // formulas for n = 1 and 2 and ends at n = 3.
            int n = 1;
            while (pass(groupNode, n)) {
                // A group whose tests never fail, or that has none, would repeat forever. Reaching
                // the limit raises, and the handler below then discards the commands of the other
                // groups too.
                if (n == kMaxPasses)
                    logError("TNumCmd::create indexed group %s does not end within %d passes", groupNode.name.c_str(),
                             kMaxPasses);
                ++n;
            }
        }
    } catch (...) {
        clear();
        logPrint("TNumCmd::create can not create numerix command\n");
    }
}

// A plain substring test on the whole line, so the word counts in the variable's name as well as
// in the term, and as part of a longer word.
bool TNumCmd::usesFrame(const std::string& line) { return line.find("frame") != std::string::npos; }

// Replaces characters that stand for operators, brackets or blanks in a formula: "Y(II)" becomes
// "YZIIZ". Different names can give the same result, since both brackets become 'Z' and "a/b" and
// "aLb" are not told apart.
std::string toVarName(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        switch (c) {
        case '/': c = 'L'; break;
        case '-': c = 'M'; break;
        case '+': c = 'P'; break;
        case '(':
        case ')': c = 'Z'; break;
        case '*': c = 'K'; break;
        case ' ': c = '_'; break;
        default: break;
        }
    }
    return out;
}

TFormulaLine splitFormulaLine(const std::string& line)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return {line, {}};
    // Skips a whole run of equals signs, so "a==b" splits like "a=b" into "a" and "b". Later ones
    // stay in the term: "a=b=c" gives "a" and "b=c". With nothing after the sign, the term is
    // empty.
    size_t rest = line.find_first_not_of('=', eq);
    return {line.substr(0, eq), rest == std::string::npos ? std::string() : line.substr(rest)};
}

} // namespace ko
