/*
 * Saves objects to files and memory streams, loads them back, and checks copying between objects.
 * A stored object is its class name followed by the state its write method puts out. loadObject
 * reads the name, has the process-wide factory create the object and lets it read the rest. The
 * ObjectFile fixture therefore registers the sample classes before each test and drops the factory
 * afterwards, along with the temporary folder.
 */
#include "library/Kopersist.h"
#include "library/Kofactory.h"
#include "library/Kostream.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A small stored and copyable object: a number and a name.
struct TSample : ko::TStorable, ko::TPersist {
    // Live instances, raised by the constructor and lowered by the destructor, so a test can see
    // that a failed load leaks nothing.
    static inline int alive = 0;
    TSample() { ++alive; }
    ~TSample() override { --alive; }

    void write(ko::TStream& s) override
    {
        if (failWrite)
            ko::logError("TSample::write -> failed");
        // read must take the fields in this same order, as the stream carries no field names.
        s << number << name;
    }
    void read(ko::TStream& s) override
    {
        s >> number >> name;
        // Data that ends early leaves the name empty, so this catches truncated input. It also
        // means that a sample saved without a name cannot be loaded.
        if (name.empty())
            ko::logError("TSample::read -> no data");
    }
    void assign(ko::TPersist& source) override
    {
        // The checked cast raises if source is another class, before any member has changed.
        auto* other = source.as<TSample>();
        number = other->number;
        name = other->name;
    }

    int number = 0;
    std::string name;
    bool failWrite = false;
};

struct TPlain : virtual ko::TBase {};
// Does not override assign, so copying into it reaches the base version, which raises.
struct TNoCopy : ko::TPersist {};

ko::TBase* newSample() { return new TSample; }
ko::TBase* newPlain() { return new TPlain; }

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ObjectFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paired with doneFactory in TearDown. If the registrations outlived a test, registering
        // the same names again would raise in the next one.
        ko::initFactory();
        ko::registerObject("TSample", newSample);
        ko::registerObject("TPlain", newPlain);
        std::string pattern = (std::filesystem::temp_directory_path() / "objectfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        ko::doneFactory();
        std::filesystem::remove_all(dir);
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    std::string loadError(const std::string& bytes)
    {
        writeFile(dir / "bad.dat", bytes);
        ko::TFStream in(path("bad.dat"), "r");
        try {
            // The Ref releases a loaded object at once, as only the error text is of interest
            // here.
            ko::Ref<ko::TBase> object(ko::TStream::loadObject(in));
        } catch (const ko::Exception& e) {
            return e.message();
        }
        return "no error";
    }

    std::size_t entries() const
    {
        // Counting the folder's entries reveals a temporary file that a save left behind.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    std::filesystem::path dir;
};

TEST_F(ObjectFile, SaveWritesClassNameThenStateAndLoadsBack)
{
    TSample sample;
    sample.number = 258;
    sample.name = "leaf";
    sample.saveTo(path("a.dat").c_str());
    // The 17 bytes are the class name with its zero (8), 258 as a little-endian int, 02 01 00 00
    // (4), and "leaf" with its zero (5).
    EXPECT_EQ(vltest::readFile(dir / "a.dat"), std::string("TSample\0\x02\x01\0\0leaf\0", 17));

    ko::TFStream in(path("a.dat"), "r");
    ko::Ref<ko::TBase> loaded(ko::TStream::loadObject(in));
    auto* back = loaded->as<TSample>();
    EXPECT_EQ(back->number, 258);
    EXPECT_EQ(back->name, "leaf");
    // Reaching the end shows that read consumed exactly what write had produced.
    EXPECT_TRUE(in.eof());

    sample.name = "root"; // the free form replaces the file, which keeps its permissions
    std::filesystem::permissions(dir / "a.dat",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ko::saveTo(sample, path("a.dat").c_str());
    EXPECT_EQ(vltest::readFile(dir / "a.dat"), std::string("TSample\0\x02\x01\0\0root\0", 17));
    EXPECT_EQ(std::filesystem::status(dir / "a.dat").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ObjectFile, ObjectThatIsNotStorableIsReturnedAfterItsName)
{
    ko::TMStream s;
    s << "TPlain" << 7;
    s.seek(0, 0);
    ko::Ref<ko::TBase> object(ko::TStream::loadObject(s));
    EXPECT_TRUE(object->is<TPlain>());
    // Position 7 is just behind "TPlain" and its zero. The int that follows stays unread, because
    // the object has no read method to take it.
    EXPECT_EQ(s.position(), 7);
}

TEST_F(ObjectFile, LoadErrors)
{
    EXPECT_EQ(loadError(""), "createObject -> Can create object ");
    EXPECT_EQ(loadError(std::string("TOther\0", 7)), "createObject -> Can create object TOther");
    EXPECT_EQ(loadError("\x89PNG\r\n"), "createObject -> Can create object \\x89PNG\\x0D\\x0A");
    // A class name is read up to 255 characters, so data without a terminator cannot make it grow
    // further.
    EXPECT_EQ(loadError(std::string(300, 'T')), "createObject -> Can create object " + std::string(255, 'T'));

    // a read that raises passes through, and the half-read object is released
    TSample::alive = 0;
    // Only two of the number's four bytes follow the name, so nothing is left for the sample's own
    // name and read raises.
    EXPECT_EQ(loadError(std::string("TSample\0\1\0", 10)), "TSample::read -> no data");
    EXPECT_EQ(TSample::alive, 0);
}

TEST_F(ObjectFile, FailedSaveKeepsTheOldFile)
{
    writeFile(dir / "keep.dat", "old");
    TSample sample;
    sample.failWrite = true;
    // The write fails partway through the save, so this shows that the old file is not touched
    // until the new content is complete.
    EXPECT_THROW(sample.saveTo(path("keep.dat").c_str()), ko::Exception);
    EXPECT_EQ(vltest::readFile(dir / "keep.dat"), "old");

    // a target that cannot be replaced: the temporary file goes again
    std::filesystem::create_directory(dir / "folder.dat");
    std::filesystem::path inside = dir / "folder.dat" / "x";
    // The file inside keeps the folder from being empty, so it cannot simply be replaced by the
    // saved file.
    writeFile(inside, "x");
    sample.failWrite = false;
    try {
        sample.saveTo(path("folder.dat").c_str());
        ADD_FAILURE();
    } catch (const ko::Exception& e) {
        EXPECT_EQ(e.message(), "TStorable::saveTo -> Cannot write file '" + path("folder.dat") + "'");
    }
    // keep.dat and folder.dat; a third entry would be a leftover temporary file.
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(vltest::readFile(inside), "x");

    std::string missing = path("no/such/a.dat");
    try {
        sample.saveTo(missing.c_str());
        ADD_FAILURE();
    } catch (const ko::Exception& e) {
        EXPECT_EQ(e.message(), "TStorable::saveTo -> Cannot write file '" + missing + "'");
    }
}

TEST(Kopersist, AssignAndAssignTo)
{
    TSample source;
    source.number = 3;
    source.name = "n";
    TSample target;
    // assignTo hands over to the target's assign, so the target's class decides which sources it
    // accepts.
    source.assignTo(target);
    EXPECT_EQ(target.number, 3);
    EXPECT_EQ(target.name, "n");

    TNoCopy plain;
    try {
        plain.assign(source);
        ADD_FAILURE();
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "TPersist::assign -> not defined");
    }
    try {
        plain.assignTo(target); // the target's own check refuses the source
        ADD_FAILURE();
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "TBase::as() -> TNoCopy");
    }
}

} // namespace
