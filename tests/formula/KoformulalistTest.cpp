/*
 * Checks the catalogue that leads from a device program to the XML tree describing it. The fixture
 * gives each test a folder of its own with a catalogue file, the trees and the programs, and
 * points XDG_DATA_HOME into it. A test loads entries into a list and then looks programs up,
 * either one at a time or along a chain of protocol parts. A program that the chain walk does not
 * find is written to the data folder, where the tests read it back.
 */
#include "formula/Koformulalist.h"
#include "library/Koxmlreader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace verdolux;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// LED A, a delay of 10 x 2, end
const Bytes kFirst = {3, 5, 12, 0, 10, 2, 255};
// the same delay written as 20 x 1: the same protocol
const Bytes kSame = {3, 9, 12, 0, 20, 1, 255};
// the same size, another command
const Bytes kOther = {4, 5, 12, 0, 10, 2, 255};
// Differs from the other programs in size already, and no catalogue entry in these tests has it.
const Bytes kShort = {3, 5, 255};

// A link of a chain for the walks. It keeps a plain pointer to the previous part, so that part has
// to outlive it; null ends the chain.
struct Part final : TProtocolPart {
    Part(const Bytes& program, const Part* previous)
        : protocol("p", program.data(), static_cast<int>(program.size())), before(previous)
    {
    }
    const TProtocol& partProtocol() const override { return protocol; }
    const TProtocolPart* previousPart() const override { return before; }

    TProtocol protocol;
    const Part* before;
};

// <base>/config/protocols.xml, <base>/protocols/ and a data folder of its own
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart. Leftovers of an
        // earlier run with the same id are removed next.
        base = fs::temp_directory_path() / ("catalogue-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "config");
        fs::create_directories(base / "protocols" / "sub");
        fs::create_directories(base / "data");
        // The value is copied at once, because the setenv call below may make the returned pointer
        // invalid. Whether it existed is kept separately, as an empty variable is not the same as
        // an unset one.
        const char* old = std::getenv("XDG_DATA_HOME");
        savedData = old ? old : "";
        hadData = old != nullptr;
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        write("protocols/a.xml", "<NUMERIX><G type='none'><FORMULA var='a' term='1'/></G></NUMERIX>");
        write("protocols/sub/b.xml", "<NUMERIX/>");
        write("protocols/a.pbin", kFirst);
        // Holds the same protocol as a.pbin, so a lookup can show which of the two entries wins.
        write("protocols/sub/b.pbin", kSame);
        write("protocols/o.pbin", kOther);
    }
    void TearDown() override
    {
        if (hadData)
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(base);
    }

    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything reads it.
        std::ofstream(base / name, std::ios::binary) << text;
    }
    // The string is built from a range and not from a C string, so zero bytes inside a program are
    // kept.
    void write(const std::string& name, const Bytes& bytes) { write(name, std::string(bytes.begin(), bytes.end())); }
    // loads a catalogue file with these entries; the error text, or empty
    std::string load(TFormulaList& list, const std::string& entries)
    {
        write("config/protocols.xml", "<?xml version='1.0'?><!--c--><PROTOCOLS>" + entries + "</PROTOCOLS>");
        try {
            list.load((base / "config/protocols.xml").c_str());
        } catch (const ko::Exception& e) {
            return e.what();
        }
        return {};
    }
    // The name "any" is in no entry: the match rests on the program alone.
    ko::TXmlTree* find(const TFormulaList& list, const Bytes& program)
    {
        TProtocol protocol("any", program.data(), static_cast<int>(program.size()));
        return list.findNumerix(&protocol);
    }
    // A file that does not exist gives empty bytes, since reading from a stream that failed to
    // open ends at once.
    Bytes unknownFile()
    {
        std::ifstream in(base / "data/Verdolux/protocols/unknown.pbin", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path base;
    std::string savedData;
    bool hadData = false;
};

const std::string kEntryA = "<P numerix='a.xml' binary='a.pbin' name='A'/>";
// The tree's name is written with a backslash and must still lead into the folder sub.
const std::string kEntryB = "<P numerix='sub\\b.xml' binary='sub/b.pbin' name='B'/>";

} // namespace

TEST_F(Catalogue, FindsTheFirstEntryWithTheSameProgram)
{
    TFormulaList list;
    // a comment is an entry without attributes: the load stops there, the entries before stay
    EXPECT_EQ(load(list, kEntryA + kEntryB + "<!--x--><P numerix='a.xml' binary='o.pbin' name='O'/>"),
              "TXmlAttrList::operator[] attr: numerix not exist");
    ko::TXmlTree* a = find(list, kFirst);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->find("NUMERIX"), 0);
    // Entry B holds exactly these bytes, but entry A comes first and has an equal protocol, as 10
    // x 2 and 20 x 1 are the same delay.
    EXPECT_EQ(find(list, kSame), a);
    // The entry for this program stands behind the comment that ended the load, so it was not
    // reached.
    EXPECT_EQ(find(list, kOther), nullptr);
    EXPECT_EQ(find(list, kShort), nullptr);
    EXPECT_EQ(list.findNumerix(nullptr), nullptr);

    // a second load appends
    EXPECT_EQ(load(list, "<P numerix='sub/b.xml' binary='o.pbin' name='O'/>"), "");
    EXPECT_EQ(find(list, kFirst), a);
    EXPECT_NE(find(list, kOther), nullptr);
}

TEST_F(Catalogue, LoadFailures)
{
    // Names in an entry are resolved against the folder protocols beside config, not against the
    // folder of the catalogue file.
    std::string folder = (base / "protocols").string();
    // An empty catalogue is no error, while a missing attribute is reported by name. Absolute
    // names, empty ones and those that lead out of the folder are refused before a file is opened:
    // the message then quotes the name as written instead of a full path. A folder in place of a
    // file counts as one that cannot be opened.
    struct {
        std::string entries;
        std::string error;
    } cases[] = {
        {"", ""},
        {"<P binary='a.pbin' name='A'/>", "TXmlAttrList::operator[] attr: numerix not exist"},
        {"<P numerix='a.xml' binary='a.pbin'/>", "TXmlAttrList::operator[] attr: name not exist"},
        {"<P numerix='none.xml' binary='a.pbin' name='A'/>",
         "TFStream::open -> Cannot open file '" + folder + "/none.xml'"},
        {"<P numerix='a.xml' binary='none.pbin' name='A'/>",
         "TFStream::open -> Cannot open file '" + folder + "/none.pbin'"},
        {"<P numerix='a.xml' binary='sub' name='A'/>", "TFStream::open -> Cannot open file '" + folder + "/sub'"},
        {"<P numerix='../config/protocols.xml' binary='a.pbin' name='A'/>",
         "TFormulaList::load -> file name not allowed '../config/protocols.xml'"},
        {"<P numerix='a.xml' binary='sub/../../x' name='A'/>",
         "TFormulaList::load -> file name not allowed 'sub/../../x'"},
        {"<P numerix='/etc/hostname' binary='a.pbin' name='A'/>",
         "TFormulaList::load -> file name not allowed '/etc/hostname'"},
        {"<P numerix='' binary='a.pbin' name='A'/>", "TFormulaList::load -> file name not allowed ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        TFormulaList list;
        EXPECT_EQ(load(list, c.entries), c.error);
        EXPECT_EQ(find(list, kFirst), nullptr); // a failing entry is never half there
    }

    TFormulaList list;
    // Another root element raises no error; it simply yields no entries.
    write("config/protocols.xml", "<?xml version='1.0'?><OTHER/>");
    list.load((base / "config/protocols.xml").c_str());
    EXPECT_EQ(find(list, kFirst), nullptr);
}

TEST_F(Catalogue, AtStartEntriesThatCannotBeUsedAreLoggedAndSkipped)
{
    // Opening a FIFO for reading normally waits until somebody writes to it, and nobody does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((base / "protocols/fifo.pbin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((base / "protocols/fifo.xml").c_str(), 0600), 0);
    std::string deep;
    // The loop runs one time more than kMaxDepth, which nests the elements just one level too
    // deep.
    for (size_t k = 0; k <= ko::TXmlReader::kMaxDepth; ++k)
        deep += "<a>";
    write("protocols/deep.xml", deep);
    write("protocols/doctype.xml", "<!DOCTYPE x [<!ENTITY a 'b'>]><NUMERIX/>");
    // a sparse program far larger than any a device holds
    write("protocols/huge.pbin", "");
    ASSERT_EQ(::truncate((base / "protocols/huge.pbin").c_str(), off_t{1} << 30), 0);
    // One byte above the limit, to test the boundary itself.
    write("protocols/large.pbin", Bytes(TFormulaList::kLargestProgram + 1, 3));
    // The position in this array is the entry number expected in the log. The comment at the end
    // counts as an entry too.
    const std::string bad[] = {
        "<P numerix='../config/protocols.xml' binary='a.pbin' name='A'/>",
        "<P numerix='a.xml' binary='fifo.pbin' name='F'/>",
        "<P numerix='fifo.xml' binary='a.pbin' name='F'/>",
        "<P numerix='a.xml' binary='sub' name='D'/>",
        "<P numerix='deep.xml' binary='a.pbin' name='N'/>",
        "<P numerix='doctype.xml' binary='a.pbin' name='T'/>",
        "<P numerix='a.xml' binary='huge.pbin' name='H'/>",
        "<P numerix='a.xml' binary='large.pbin' name='L'/>",
        "<!--not an entry-->",
    };
    std::string entries;
    for (const std::string& entry : bad)
        entries += entry;
    write("config/protocols.xml", "<PROTOCOLS>" + entries + kEntryB + "</PROTOCOLS>");
    TFormulaList list;
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    // With skip, the load goes on behind a bad entry; the loads of the other tests stop at the
    // first one.
    list.load((base / "config/protocols.xml").c_str(), TFormulaList::TBadEntry::skip);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(find(list, kSame), nullptr) << "the good entry after the bad ones";
    // All entries that name a.pbin are bad, so this program can only be found through entry B with
    // its equal protocol.
    EXPECT_EQ(find(list, kFirst), find(list, kSame));
    const std::string text = log.take();
    for (size_t k = 0; k < std::size(bad); ++k)
        EXPECT_NE(text.find("TFormulaList::load -> entry " + std::to_string(k) + " skipped\n"), std::string::npos)
            << bad[k] << "\n"
            << text;
    EXPECT_NE(text.find("huge.pbin' is larger than 65535 bytes"), std::string::npos) << text;

    // a catalogue file too large to be one is refused whole, unread
    write("config/protocols.xml", std::string(TFormulaList::kLargestXmlFile + 1, ' '));
    TFormulaList other;
    // Skipping applies to single entries. A catalogue file that is itself refused still throws.
    EXPECT_THROW(other.load((base / "config/protocols.xml").c_str(), TFormulaList::TBadEntry::skip), ko::Exception);
    EXPECT_EQ(find(other, kFirst), nullptr);
}

TEST_F(Catalogue, ChainWalks)
{
    TFormulaList list;
    ASSERT_EQ(load(list, kEntryA), "");
    ko::TXmlTree* a = find(list, kFirst);

    TNumerixQueue queue;
    // An empty chain counts as fully known and leaves the queue alone.
    EXPECT_TRUE(list.collectNumerix(nullptr, queue));
    EXPECT_TRUE(list.resolveUnknown(nullptr, queue));
    EXPECT_TRUE(queue.empty());

    // the first part is known, the second not; the third is never looked at
    Part third(kOther, nullptr);
    Part second(kShort, &third);
    // The walk starts here and goes on through the previous parts, so the objects are made from
    // the far end of the chain.
    Part first(kSame, &second);
    EXPECT_FALSE(list.collectNumerix(&first, queue));
    EXPECT_EQ(queue, TNumerixQueue{a});
    EXPECT_EQ(unknownFile(), kShort);
    // Nobody is set yet to supply a tree, so the unknown part stays unresolved and nothing is
    // added.
    EXPECT_FALSE(list.resolveUnknown(&first, queue));
    EXPECT_EQ(queue, TNumerixQueue{a});

    // a tree the shell supplies goes to the back of the queue
    ko::TXmlTree supplied;
    std::vector<const TProtocolPart*> asked;
    list.onUnknown = [&](const TProtocolPart& part) {
        asked.push_back(&part);
        return &supplied;
    };
    EXPECT_TRUE(list.resolveUnknown(&first, queue));
    // Only the unknown parts are asked for. The known first part is passed over and not queued a
    // second time, since collectNumerix has already put its tree there.
    EXPECT_EQ(asked, (std::vector<const TProtocolPart*>{&second, &third}));
    EXPECT_EQ(queue, (TNumerixQueue{a, &supplied, &supplied}));

    queue.clear();
    Part known(kFirst, &first);
    // Two known parts give the same tree twice, then the walk ends at the unknown one. The handler
    // is still set, but collectNumerix does not use it.
    EXPECT_FALSE(list.collectNumerix(&known, queue));
    EXPECT_EQ(queue, (TNumerixQueue{a, a}));
}

TEST_F(Catalogue, UnknownProgramThatCannotBeWritten)
{
    TFormulaList empty;
    Part only(kFirst, nullptr);
    TNumerixQueue queue;
    EXPECT_FALSE(empty.collectNumerix(&only, queue));
    EXPECT_EQ(unknownFile(), kFirst);

    // A plain file now stands where the data folder was, so no folder can be created below it.
    fs::remove_all(base / "data");
    write("data", "not a folder");
    LogCapture log;
    // A program that cannot be stored is logged and does not throw; the result is the same as for
    // any unknown part.
    EXPECT_FALSE(empty.collectNumerix(&only, queue));
    EXPECT_TRUE(queue.empty());
    EXPECT_NE(log.take().find("TFStream::open -> Cannot open file '"), std::string::npos);
}

TEST(TFormulaList, OneInstanceForTheProcess)
{
    TFormulaList* first = TFormulaList::instance();
    {
        // Making and destroying another list must not replace or clear the shared one.
        TFormulaList other;
    }
    EXPECT_EQ(TFormulaList::instance(), first);
}
