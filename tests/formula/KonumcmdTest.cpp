/*
 * Runs small XML texts through TNumCmd::create and checks the command lines it builds, the names
 * it adds to the caller's list and the text it logs. A table drives the main test: one loop gives
 * each row its own tree, command object and copy of the starting names. A document that create
 * rejects shows up as empty lists plus log lines, while names added before the failure stay in the
 * caller's list. Further tests cover the display attributes, reuse of one command object, and the
 * text helpers, which need no document.
 */
#include "formula/Konumcmd.h"
#include "library/Kostream.h"
#include "library/Koxml.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ko;
using Names = std::vector<std::string>;

namespace {

// The text passes through a memory stream, which is rewound between writing and parsing so that
// the tree reads from the first byte.
void parse(TXmlTree& tree, const std::string& text)
{
    TMStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    stream.seek(0, 0);
    tree.parse(stream);
}

// Second half of the expected log in the failing rows: the specific reason comes first, then this
// line.
const char* kFailed = "TNumCmd::create can not create numerix command\n";

// One row of the table. A failing row expects no commands at all, even if earlier groups were
// fine: with a bad third group, "a=1" and "b=2" are gone but "a" and "b" remain in knownAfter.
struct Case {
    const char* what;
    Names known;
    std::string xml;
    // Lines keep var as it was written, so var 'a b' gives "a b=1" here but "a_b" in knownAfter.
    Names commands;
    // Order and duplicates count: a var defined twice is listed twice, after the names that were
    // there at the start.
    Names knownAfter;
    std::string log; // what create writes to the log
};

// Has neither EXIST nor NOEXIST, so no test can stop the counting, and its var has no conversion,
// so each pass adds the same "v". Only the pass limit ends it.
const std::string kNoIndexEnd = "<G type='i'><FORMULA var='v' term='1'/></G>";

// Type 'none', in exactly this spelling, runs a group once; other values, even an empty one,
// repeat it with an index from 1 until a test fails. With L1 to L3 known, a leading EXIST 'L%d'
// lets passes 1 to 3 add Q1 to Q3 and stops pass 4 before its formula. With the formula in front
// of the test, pass 4 has already added Q4. NOEXIST 'v2' ahead of 'v%d' passes twice and fails on
// pass 3, once v2 is defined.
const Case kCases[] = {
    {"no NUMERIX", {"a"}, "<?xml version='1.0'?><OTHER><FORMULA var='x' term='1'/></OTHER>", {}, {"a"}, ""},
    {"only comments", {}, "<NUMERIX><!--a--><!--b--></NUMERIX>", {}, {}, ""},
    {"first NUMERIX only",
     {},
     "<!--c--><NUMERIX><G type='none'><FORMULA var='a' term='1'/></G></NUMERIX>"
     "<NUMERIX><G type='none'><FORMULA var='b' term='2'/></G></NUMERIX>",
     {"a=1"},
     {"a"},
     ""},
    {"plain group ends at a failing EXIST",
     {},
     "<NUMERIX><G type='none'><FORMULA var='a' term='1'/><EXIST name='zz'/><FORMULA var='b' term='2'/></G>"
     "<G type='none'><FORMULA var='c' term='3'/></G></NUMERIX>",
     {"a=1", "c=3"},
     {"a", "c"},
     ""},
    {"NOEXIST sees the sanitised var",
     {},
     "<NUMERIX><G type='none'><FORMULA var='a/b' term='1'/></G>"
     "<G type='none'><NOEXIST name='aLb'/><FORMULA var='c' term='2'/></G>"
     "<G type='none'><NOEXIST name='a/b'/><X/><!--x--><FORMULA var='d' term='3'/></G></NUMERIX>",
     {"a/b=1", "d=3"},
     {"aLb", "d"},
     ""},
    {"plain texts are not formatted",
     {},
     "<NUMERIX><G type='none'><EXIST name='L%d'/></G><G type='none'><FORMULA var='p%d' term='%s'/></G></NUMERIX>",
     {"p%d=%s"},
     {"p%d"},
     ""},
    {"indexed group until EXIST fails",
     {"L1", "L2", "L3"},
     "<NUMERIX><G type='index'><EXIST name='L%d'/><FORMULA var='Q%d' term='L%d*2'/></G></NUMERIX>",
     {"Q1=L1*2", "Q2=L2*2", "Q3=L3*2"},
     {"L1", "L2", "L3", "Q1", "Q2", "Q3"},
     ""},
    {"lines before the failing test stay",
     {"L1", "L2", "L3"},
     "<NUMERIX><G type='index'><FORMULA var='Q%d' term='1'/><EXIST name='L%d'/></G></NUMERIX>",
     {"Q1=1", "Q2=1", "Q3=1", "Q4=1"},
     {"L1", "L2", "L3", "Q1", "Q2", "Q3", "Q4"},
     ""},
    {"NOEXIST on names the group defines",
     {},
     "<NUMERIX><G type='index'><NOEXIST name='v2'/><FORMULA var='v%d' term='%d'/></G></NUMERIX>",
     {"v1=1", "v2=2"},
     {"v1", "v2"},
     ""},
    {"var without conversion, two conversions in term",
     {"L1"},
     "<NUMERIX><G type='i'><FORMULA var='s' term='F{%d ms}+%d'/><EXIST name='L%d'/></G></NUMERIX>",
     {"s=F{1 ms}+1", "s=F{2 ms}+2"},
     {"L1", "s", "s"},
     ""},
    {"each indexed group counts from 1",
     {"L1"},
     "<NUMERIX><G type='i'><FORMULA var='a%d' term='1'/><EXIST name='L%d'/></G>"
     "<G type='i'><FORMULA var='b%d' term='1'/><EXIST name='L%d'/></G></NUMERIX>",
     {"a1=1", "a2=1", "b1=1", "b2=1"},
     {"L1", "a1", "a2", "b1", "b2"},
     ""},
    {"None, NONE and empty make indexed groups",
     {},
     "<NUMERIX><G type='None'><FORMULA var='a%d' term='1'/><EXIST name='a2'/></G>"
     "<G type='NONE'><FORMULA var='b%d' term='1'/><EXIST name='b2'/></G>"
     "<G type=''><FORMULA var='c%d' term='1'/><EXIST name='c2'/></G></NUMERIX>",
     {"a1=1", "b1=1", "c1=1"},
     {"a1", "b1", "c1"},
     ""},
    {"flags, width, precision and %%",
     {},
     "<NUMERIX><G type='i'><FORMULA var='v%03d' term='%-3d|%+d|% d|%.2i|%5.3d|100%%'/><NOEXIST name='v001'/></G>"
     "</NUMERIX>",
     {"v001=1  |+1| 1|01|  001|100%"},
     {"v001"},
     ""},
    {"same var twice",
     {},
     "<NUMERIX><G type='none'><FORMULA var='a b' term='1'/><FORMULA var='a b' term='2'/></G></NUMERIX>",
     {"a b=1", "a b=2"},
     {"a_b", "a_b"},
     ""},
    {"missing term in the third group",
     {},
     "<NUMERIX><G type='none'><FORMULA var='a' term='1'/></G><G type='none'><FORMULA var='b' term='2'/></G>"
     "<G type='none'><FORMULA var='c'/></G></NUMERIX>",
     {},
     {"a", "b"},
     std::string("TXmlAttrList::operator[] attr: term not exist\n") + kFailed},
    {"group without type",
     {},
     "<NUMERIX><G><FORMULA var='a' term='1'/></G></NUMERIX>",
     {},
     {},
     std::string("TXmlAttrList::operator[] attr: type not exist\n") + kFailed},
    {"EXIST without name",
     {},
     "<NUMERIX><G type='none'><EXIST/></G></NUMERIX>",
     {},
     {},
     std::string("TXmlAttrList::operator[] attr: name not exist\n") + kFailed},
    {"a string conversion",
     {},
     "<NUMERIX><G type='i'><FORMULA var='v%s' term='1'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern v%s\n") + kFailed},
    {"a long conversion",
     {},
     "<NUMERIX><G type='i'><EXIST name='L%ld'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern L%ld\n") + kFailed},
    {"a width argument",
     {},
     "<NUMERIX><G type='i'><EXIST name='L%*d'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern L%*d\n") + kFailed},
    {"two conversions in a name",
     {},
     "<NUMERIX><G type='i'><EXIST name='L%d%d'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern L%d%d\n") + kFailed},
    {"a pattern at its end",
     {},
     "<NUMERIX><G type='i'><EXIST name='L%'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern L%\n") + kFailed},
    {"a width beyond the limit",
     {},
     "<NUMERIX><G type='i'><EXIST name='%5000d'/></G></NUMERIX>",
     {},
     {},
     std::string("TNumCmd::create bad index pattern %5000d\n") + kFailed},
    {"a group that never ends",
     {},
     "<NUMERIX>" + kNoIndexEnd + "</NUMERIX>",
     {},
     Names(TNumCmd::kMaxPasses, "v"),
     std::string("TNumCmd::create indexed group G does not end within 1000 passes\n") + kFailed},
};

} // namespace

// The log is captured once for the whole table, so each row has to separate its own output from
// what came before.
TEST(TNumCmd, Definitions)
{
    LogCapture log;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TXmlTree tree;
        parse(tree, c.xml);
        TNumCmd cmd;
        cmd.commands = {"old"}; // create starts from empty lists
        // create changes this list, so it gets a copy and the table row stays constant.
        Names known = c.known;
        // Drops what was logged before this point, leaving only the output of create for the
        // comparison below.
        log.take();
        cmd.create(known, tree);
        EXPECT_EQ(cmd.commands, c.commands);
        // The lists run in parallel: entry i of each describes command i. They must agree in
        // length, also when a failure leaves them all empty.
        size_t n = cmd.commands.size();
        EXPECT_EQ(cmd.accuracy.size(), n);
        EXPECT_EQ(cmd.visible.size(), n);
        EXPECT_EQ(cmd.exported.size(), n);
        EXPECT_EQ(cmd.group.size(), n);
        EXPECT_EQ(cmd.frame.size(), n);
        EXPECT_EQ(known, c.knownAfter);
        EXPECT_EQ(log.take(), c.log);
    }
}

// Each expected vector has one entry per FORMULA in document order, so reading down a column gives
// the settings of one formula. The first formula has no optional attributes and shows the
// defaults.
TEST(TNumCmd, DisplaySettings)
{
    TXmlTree tree;
    parse(tree, "<NUMERIX><G type='none'>"
                "<FORMULA var='a' term='frame+1'/>"
                "<FORMULA var='b' term='1' accuracy='2.5' visible='yes' export='TRUE' group='4'/>"
                "<FORMULA var='Frame' term='1' accuracy='x' visible='1' export='no' group='-7'/>"
                "<FORMULA var='frameB' term='1' visible='False'/>"
                "</G></NUMERIX>");
    TNumCmd cmd;
    Names known;
    cmd.create(known, tree);
    // A missing accuracy gives 3, '2.5' is cut to 2, and the unreadable 'x' gives 0 rather than
    // the default.
    EXPECT_EQ(cmd.accuracy, (std::vector<int32_t>{3, 2, 0, 3}));
    // Without the attribute a formula is visible but not exported. The words 'yes' and 'TRUE'
    // count as true, whereas '1' counts as false.
    EXPECT_EQ(cmd.visible, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(cmd.exported, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(cmd.group, (std::vector<int32_t>{-1, 4, -7, -1}));
    // The search covers the whole line and respects case: "frame+1" matches in the term, "frameB"
    // in the var, and "Frame" does not match.
    EXPECT_EQ(cmd.frame, (std::vector<bool>{true, false, false, true}));
}

// The command object starts afresh with each create, but the list of known names belongs to the
// caller and keeps growing.
TEST(TNumCmd, SecondCreateHoldsOnlyTheSecondDocument)
{
    TXmlTree first;
    TXmlTree second;
    // Accuracy 5 differs from the default 3, so a value left over from this document would show in
    // the second result.
    parse(first, "<NUMERIX><G type='none'><FORMULA var='a' term='1' accuracy='5'/></G></NUMERIX>");
    parse(second, "<NUMERIX><G type='none'><FORMULA var='b' term='2'/></G></NUMERIX>");
    TNumCmd cmd;
    Names known;
    cmd.create(known, first);
    cmd.create(known, second);
    EXPECT_EQ(cmd.commands, Names{"b=2"});
    EXPECT_EQ(cmd.accuracy, std::vector<int32_t>{3});
    EXPECT_EQ(known, (Names{"a", "b"}));
}

TEST(TNumCmd, NamesAndLines)
{
    // Operators turn into capital letters and a blank into an underscore. Both parentheses become
    // Z, so the original text can't be recovered from the result.
    struct {
        std::string name;
        std::string var;
    } names[] = {{"a/b", "aLb"}, {"x-y", "xMy"}, {"(a+b)*c", "ZaPbZKc"}, {"a b", "a_b"}, {"Fv/Fm", "FvLFm"},
                 {"abc", "abc"}, {"", ""}};
    for (const auto& c : names)
        EXPECT_EQ(toVarName(c.name), c.var) << c.name;

    // The first '=' splits the line, and later ones stay in the expression, as in "x=a==b". A
    // second '=' directly after the first is dropped too: "x==a" gives "a". Without any '=' the
    // whole line is the name.
    struct {
        std::string line;
        std::string name;
        std::string expression;
    } lines[] = {{"x=a+b", "x", "a+b"}, {"x=a>=b", "x", "a>=b"}, {"x=a==b", "x", "a==b"},
                 {"x==a", "x", "a"},    {"x", "x", ""},          {"x=", "x", ""}};
    for (const auto& c : lines) {
        TFormulaLine split = splitFormulaLine(c.line);
        EXPECT_EQ(split.name, c.name) << c.line;
        EXPECT_EQ(split.expression, c.expression) << c.line;
    }
    EXPECT_TRUE(TNumCmd::usesFrame("a=frame"));
    EXPECT_FALSE(TNumCmd::usesFrame("a=Frame"));
}
