/*
 * Checks how measurement records are built from an image, written to a file, loaded back and
 * joined. Images come from ImageBuilder, and the expected file bytes are put together by hand from
 * small byte helpers. Loading goes through the class factory, which therefore has to be set up
 * first; load sees to that itself, while the layout test also does it up front. The reference
 * lists are flattened to pairs of time and value, so one comparison covers content, order and
 * duplicates.
 */
#include "document/Kovlrecord.h"

#include "library/Kofactory.h"
#include "support/Errors.h"
#include "support/Memory.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace verdolux;
using vltest::ImageBuilder;
using vltest::packTime;

namespace {

using Bytes = std::vector<unsigned char>;

// The class factory with the record classes, once for the whole test program.
void ensureFactory()
{
    // The initializer of a static local runs at the first call only, so the classes are registered
    // once however many tests load a record.
    static bool done = [] {
        ko::initFactory();
        registerRecordClasses();
        return true;
    }();
    (void)done;
}

// A text in a file is its characters and a closing zero byte: "n" takes two bytes, an empty text
// one.
Bytes textBytes(const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// Lowest byte first. The cast to unsigned comes before the shifts so that negative counts work
// too: -5 becomes FB FF FF FF.
Bytes intBytes(int v)
{
    auto u = static_cast<std::uint32_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 24)};
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The object file of a record: class name, then the record's own data.
Bytes objectFile(ko::TStorable& record)
{
    // The name has to come first, because the loader picks the class by it. The bytes are copied
    // out before the stream goes out of scope.
    ko::TMStream s;
    ko::writeClassName(s, record);
    record.write(s);
    return {s.data, s.data + s.size()};
}

// Takes its own copy of the bytes, so the stream has a writable buffer that lives until loadObject
// has returned. Exceptions from reading pass out to the caller; the tests for refused counts rely
// on that.
ko::Ref<ko::TBase> load(Bytes bytes)
{
    ensureFactory();
    ko::TMStream s(bytes.data(), static_cast<int>(bytes.size()), 0);
    return ko::Ref<ko::TBase>(ko::TStream::loadObject(s));
}

TNTable oneEntryTable(std::uint8_t id, const std::string& result)
{
    TNTable t;
    TNTable::DATA e;
    e.id = id;
    e.ResultName = result;
    e.Koef[0] = 2.5f;
    t.insert(e);
    return t;
}

// The expected table bytes come from the table's own write. The layout test thus checks where the
// table stands in a record, not how the table is laid out inside.
Bytes tableBytes(TNTable& t)
{
    ko::TMStream s;
    t.write(s);
    return {s.data, s.data + s.size()};
}

// The names give the hour, so the time order of an expected list can be read off directly.
const TVerdoTime t0900 = packTime(2020, 6, 1, 9, 0, 0);
const TVerdoTime t1000 = packTime(2020, 6, 1, 10, 0, 0);
const TVerdoTime t1100 = packTime(2020, 6, 1, 11, 0, 0);

// Three measurements; references out of time order, and one before any time record.
ImageBuilder referenceImage()
{
    // For key 45 the value 2000 of 11:00 stands before the 1000 of 10:00, so a list kept in file
    // order would fail the tests. The entries with 21, 65 and 64 and the fo entry must not show up
    // in a reference list; the value 5 marks two of them. The last time in the image is 10:00, not
    // the latest one.
    ImageBuilder b;
    b.alai(22, 9, 9, 45, 999)
        .par(66, 9, 9, 999) // before the first time: no time, left out
        .time(t1100)
        .alai(22, 0, 0, 45, 2000)
        .par(66, 1, 2, 800)
        .alai(21, 1, 1, 45, 5)
        .par(65, 1, 1, 5)
        .par(64)
        .time(t0900)
        .alai(22, 0, 0, 90, 300)
        .fo(1, 2)
        .time(t1000)
        .alai(22, 0, 0, 45, 1000)
        .par(66, 3, 4, 400);
    return b;
}

// Chooses the constructor at compile time: a class that accepts a table gets it, even when it is
// null, and for the others the argument is dropped without notice. The branch not taken is not
// compiled for that class, which lets one helper serve both kinds. The caller owns the new object
// and puts it into a Ref.
template <class R> R* fromImage(const ImageBuilder& b, TNTable* table = nullptr)
{
    if constexpr (std::is_constructible_v<R, std::vector<std::uint8_t>, TNTable*>)
        return new R(b.bytes, table);
    else
        return new R(b.bytes);
}

// Keeps the order of the list and any duplicates, since the tests compare both.
std::vector<std::pair<TVerdoTime, int>> alaiList(TRefList& list, int angle)
{
    std::vector<std::pair<TVerdoTime, int>> v;
    for (const auto& a : list[angle])
        v.emplace_back(a->time, a->value);
    return v;
}

std::vector<std::pair<TVerdoTime, int>> parList(TParRefList& list)
{
    std::vector<std::pair<TVerdoTime, int>> v;
    for (const auto& p : list.values())
        v.emplace_back(p->time, p->value);
    return v;
}

// The item found is used without a check, so each dataset in the list has to hold a TALAIData.
std::vector<std::pair<TVerdoTime, int>> alaiDatasets(TALAIref& ref, int angle)
{
    std::vector<std::pair<TVerdoTime, int>> v;
    for (TLuxDataset* d : ref.byAngle[angle])
        v.emplace_back(d->time, d->findItem<TALAIData>()->value);
    return v;
}

// Here the datasets sit in one list without a key, unlike the ALAI ones, which are grouped by
// angle.
std::vector<std::pair<TVerdoTime, int>> parDatasets(TPAR2ref& ref)
{
    std::vector<std::pair<TVerdoTime, int>> v;
    for (TLuxDataset* d : ref.datasets)
        v.emplace_back(d->time, d->findItem<TPAR2Data>()->value);
    return v;
}

using Timed = std::vector<std::pair<TVerdoTime, int>>;

} // namespace

// Each time entry starts a measurement, while fo and ft add none, so the three time calls give a
// count of 3 and three empty descriptions.
TEST(TVerdoluxRecord10a, OneDescriptionPerMeasurement)
{
    ImageBuilder b;
    b.time(1).fo(1, 2).time(2).time(3).ft(3, 4);
    ko::Ref<TVerdoluxRecord10a> r(fromImage<TVerdoluxRecord10a>(b));
    EXPECT_EQ(r->count, 3);
    EXPECT_EQ(r->descriptions, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(r->note, "");
    EXPECT_FALSE(r->modified);

    r->setDescription(1, "leaf");
    EXPECT_TRUE(r->modified);
    EXPECT_EQ(r->description(1), "leaf");
    // Cleared by hand, so that the next check shows that storing an equal text does not set the
    // flag again.
    r->modified = false;
    r->setDescription(1, "leaf");
    EXPECT_FALSE(r->modified);
    // Valid indexes are 0 to 2; 3 is the first one past the end. Outside that range a write is
    // ignored and a read gives an empty text, and the list must not grow.
    for (int outside : {-1, 3, 100}) {
        r->setDescription(outside, "x");
        EXPECT_EQ(r->description(outside), "");
    }
    EXPECT_FALSE(r->modified);
    EXPECT_EQ(r->descriptions.size(), 3u);
}

// Pairs a record of each class with the content expected after its class name. Writing must give
// exactly these bytes, and loading them must give an unmodified record that writes the same
// content again. The later classes extend the layout at its end, so the parts are shared between
// the cases.
TEST(TVerdoluxRecord, DocumentFileLayoutPerGeneration)
{
    ensureFactory();
    ImageBuilder b;
    b.time(t1000).alai(22, 0, 0, 45, 7);
    // The image is stored as its length followed by its bytes.
    const Bytes image = join({intBytes(b.length()), b.bytes});
    TNTable table = oneEntryTable(4, "N");
    // The texts are the number of descriptions, the descriptions themselves and then the note,
    // which has no count of its own.
    const Bytes texts = join({intBytes(1), textBytes("first"), textBytes("the note")});
    const Bytes stored = tableBytes(table);
    // From TVerdoluxRecord13 on, four more bytes follow the table; they are zero for a record
    // without track data.
    const Bytes noTrack = intBytes(0);

    // Hands the pointer back so that the call fits inside the construction of the Ref. It also
    // leaves the modified flag set, which makes the later check for an unmodified loaded record
    // meaningful.
    auto described = [](TVerdoluxRecord10a* r) {
        r->setDescription(0, "first");
        r->note = "the note";
        return r;
    };
    struct Case {
        std::string key;
        ko::Ref<TVlData> record;
        Bytes content;
    };
    std::vector<Case> cases;
    cases.push_back({"TVerdoluxRecord", ko::Ref<TVlData>(fromImage<TVerdoluxRecord>(b)), image});
    cases.push_back({"TVerdoluxRecord10", ko::Ref<TVlData>(fromImage<TVerdoluxRecord10>(b)), image});
    cases.push_back(
        {"TVerdoluxRecord10a", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord10a>(b))), join({image, texts})});
    cases.push_back(
        {"TVerdoluxRecord11", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord11>(b))), join({image, texts})});
    cases.push_back({"TVerdoluxRecord12", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord12>(b, &table))),
                     join({image, texts, stored})});
    cases.push_back({"TVerdoluxRecord13", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord13>(b, &table))),
                     join({image, texts, stored, noTrack})});
    cases.push_back({"TVerdoluxRecord14", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord14>(b, &table))),
                     join({image, texts, stored, noTrack})});
    cases.push_back({"TVerdoluxRecord15", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord15>(b, &table))),
                     join({image, texts, stored, noTrack})});
    cases.push_back({"TVerdoluxRecord16", ko::Ref<TVlData>(described(fromImage<TVerdoluxRecord16>(b, &table))),
                     join({image, texts, stored, noTrack})});

    for (Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes file = objectFile(*c.record);
        EXPECT_EQ(file, join({textBytes(c.key), c.content}));
        ko::Ref<ko::TBase> back = load(file);
        // a 10a comes back as an 11 with the same content
        EXPECT_EQ(back->className(), c.key == "TVerdoluxRecord10a" ? "TVerdoluxRecord11" : c.key);
        auto* record = back->as<TVlData>();
        EXPECT_FALSE(record->modified);
        // The second writing uses the name of the class that was loaded, which differs from the
        // key for 10a only.
        EXPECT_EQ(objectFile(*record), join({textBytes(back->className()), c.content}));
    }

    // TGrelLux is a second name for TVerdoluxRecord10 when loading: the object then reports the
    // usual name, so the other one is not kept.
    ko::Ref<ko::TBase> alias = load(join({textBytes("TGrelLux"), image}));
    EXPECT_EQ(alias->className(), "TVerdoluxRecord10");
    EXPECT_EQ(alias->as<TVlData>()->length(), b.length());
}

// The image has two measurements, but the number of texts read follows the stored count, not the
// image. Counts of 0 and -5 both mean no descriptions, and the note is still read after them. A
// text without its closing zero byte is dropped, and a file that ends after the image leaves both
// descriptions and note empty.
TEST(TVerdoluxRecord, LoadedDescriptionsNeedNotMatchTheImage)
{
    ImageBuilder b;
    b.time(1).time(2);
    struct Case {
        Bytes texts;
        std::vector<std::string> descriptions;
        std::string note;
    };
    const Case cases[] = {
        {join({intBytes(2), textBytes("a"), textBytes("b"), textBytes("n")}), {"a", "b"}, "n"},
        {join({intBytes(1), textBytes("a"), textBytes("n")}), {"a"}, "n"},
        {join({intBytes(0), textBytes("n")}), {}, "n"},
        {join({intBytes(-5), textBytes("n")}), {}, "n"},
        {join({intBytes(2), textBytes("a"), {'b', 'c'}}), {"a"}, ""}, // a text cut by the end of the file
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        // Built by hand, because a record made from an image has one description for each
        // measurement and could not write these files.
        Bytes file = join({textBytes("TVerdoluxRecord11"), intBytes(b.length()), b.bytes, c.texts});
        ko::Ref<ko::TBase> back = load(file);
        auto* r = back->as<TVerdoluxRecord11>();
        EXPECT_EQ(r->descriptions, c.descriptions);
        EXPECT_EQ(r->note, c.note);
        EXPECT_EQ(r->count, 0); // a loaded record does not count
    }
}

// A count is refused when it exceeds the number of measurements or the number of bytes left, since
// even an empty text takes one byte. The first case has all three texts present but only two
// measurements; the third has a fitting count of 2 but a single byte left.
TEST(TVerdoluxRecord, ADescriptionCountBeyondTheFileIsRefusedAtOnce)
{
    ImageBuilder b;
    b.time(1).time(2);
    const Bytes image = join({intBytes(b.length()), b.bytes});
    const std::string refused = "TVerdoluxRecord10a::read -> invalid description count ";
    struct Case {
        Bytes content;
        int count;
    };
    const Case cases[] = {
        {join({image, intBytes(3), textBytes("a"), textBytes("b"), textBytes("c"), textBytes("n")}), 3},
        {join({image, intBytes(1000000000), textBytes("a")}), 1000000000},
        {join({image, intBytes(2), Bytes{'a'}}), 2}, // fewer bytes left than texts
        {join({intBytes(0), intBytes(1), textBytes("a"), textBytes("n")}), 1},
    };
    for (const Case& c : cases) {
        // The message names TVerdoluxRecord10a for all three classes, so the expected text does
        // not depend on the key.
        for (const char* key : {"TVerdoluxRecord10a", "TVerdoluxRecord13", "TVerdoluxRecord16"}) {
            EXPECT_EQ(errorOf([&] {
                          load(join({textBytes(key), c.content}));
                      }),
                      refused + std::to_string(c.count))
                << key;
        }
    }

    // No measurement and 8 MiB of zero bytes, each of which would be an empty text.
    const Bytes lie = join({textBytes("TVerdoluxRecord10a"), intBytes(0), intBytes(0x7fffffff), Bytes(8 << 20, 0)});
    std::string error;
    // load takes its bytes by value, so the measured growth includes one copy of the file.
    const long long growth = vltest::residentGrowth([&] { error = errorOf([&] { load(lie); }); });
    EXPECT_EQ(error, refused + "2147483647");
    // The message is compared before this point, so it is checked even where memory growth cannot
    // be measured and the result is negative.
    if (growth < 0)
        GTEST_SKIP() << "the peak of the resident set cannot be reset here";
    // The file is about 8 MiB, which puts the limit near 16 MiB. That leaves room for the copy
    // made by load, but not for a string object per zero byte, which would take many times as
    // much.
    EXPECT_LT(growth, 2 * static_cast<long long>(lie.size())) << "bytes taken for a file of " << lie.size();
}

TEST(TVerdoluxRecord, RebuildFillsTheReferenceListsInTimeOrder)
{
    TNTable table;
    ImageBuilder b = referenceImage();

    ko::Ref<TVerdoluxRecord14> r14(fromImage<TVerdoluxRecord14>(b, &table));
    EXPECT_EQ(alaiList(r14->alaiRef, 45), (Timed{{t1000, 1000}, {t1100, 2000}}));
    EXPECT_EQ(alaiList(r14->alaiRef, 90), (Timed{{t0900, 300}}));
    EXPECT_EQ(r14->alaiRef.size(), 2u);
    // The rebuild leaves the last time of the image here, 10:00, although 11:00 came earlier in
    // it.
    EXPECT_EQ(r14->currentTime, t1000);
    // A reference entry refers to itself: its reference is its own value, 1000.
    EXPECT_EQ(r14->alaiRef[45].front()->reference, 1000.0f);
    EXPECT_TRUE(r14->alaiRef[45].front()->isReference);

    // the constructor of 15 runs 14's rebuild and then its own
    ko::Ref<TVerdoluxRecord15> r15(fromImage<TVerdoluxRecord15>(b, &table));
    // Both rebuilds add to alaiRef, so each entry stands there twice. parRef is filled by the
    // second one only and has each entry once.
    EXPECT_EQ(alaiList(r15->alaiRef, 45), (Timed{{t1000, 1000}, {t1000, 1000}, {t1100, 2000}, {t1100, 2000}}));
    EXPECT_EQ(parList(r15->parRef), (Timed{{t1000, 400}, {t1100, 800}}));
    EXPECT_EQ(r15->parRef.values().front()->id, 3);
    EXPECT_EQ(r15->parRef.values().front()->tid, 4);

    ko::Ref<TVerdoluxRecord16> r16(fromImage<TVerdoluxRecord16>(b, &table));
    EXPECT_EQ(alaiDatasets(r16->alaiRef, 45), (Timed{{t1000, 1000}, {t1100, 2000}}));
    EXPECT_EQ(alaiDatasets(r16->alaiRef, 90), (Timed{{t0900, 300}}));
    EXPECT_EQ(parDatasets(r16->par2Ref), (Timed{{t1000, 400}, {t1100, 800}}));
    TLuxDataset* ref = r16->par2Ref.datasets.front();
    // A reference dataset holds just the one item and no description of its own.
    EXPECT_EQ(ref->desc, nullptr);
    EXPECT_EQ(ref->items.size(), 1u);
    EXPECT_EQ(ref->typeName(), "PAR - ref");
    EXPECT_EQ(ref->findItem<TPAR2Data>()->id, 3);
    EXPECT_EQ(r16->alaiRef.byAngle[90].front()->typeName(), "ALAI - ref");

    // a record read from a file is rebuilt exactly once
    for (ko::TStorable* record : std::initializer_list<ko::TStorable*>{r15.get(), r16.get()}) {
        ko::Ref<ko::TBase> back = load(objectFile(*record));
        // The lists are not part of the file, so the doubled entries of the 15 written above do
        // not come back: the loaded record has each of them once.
        if (auto* b15 = dynamic_cast<TVerdoluxRecord15*>(back.get())) {
            EXPECT_EQ(alaiList(b15->alaiRef, 45), (Timed{{t1000, 1000}, {t1100, 2000}}));
            EXPECT_EQ(parList(b15->parRef), (Timed{{t1000, 400}, {t1100, 800}}));
        } else {
            auto* b16 = back->as<TVerdoluxRecord16>();
            EXPECT_EQ(alaiDatasets(b16->alaiRef, 45), (Timed{{t1000, 1000}, {t1100, 2000}}));
            EXPECT_EQ(parDatasets(b16->par2Ref), (Timed{{t1000, 400}, {t1100, 800}}));
        }
    }
}

// The constructors walk the image, so bad content stops the construction. Month 13 cannot be
// converted, and the valid time after it does not help. The unknown id 0 stops the 10a as well,
// which has no reference lists but still has to count its measurements.
TEST(TVerdoluxRecord, RebuildErrorsPassOut)
{
    ImageBuilder invalidTime;
    invalidTime.time(packTime(2020, 13, 1, 0, 0, 0)).par(66, 0, 0, 1).time(t1000).par(66, 0, 0, 2);
    EXPECT_THROW(fromImage<TVerdoluxRecord16>(invalidTime), ko::ConvertError);
    ImageBuilder unknown;
    unknown.time(t1000).id(0);
    EXPECT_THROW(fromImage<TVerdoluxRecord14>(unknown), ko::Exception);
    EXPECT_THROW(fromImage<TVerdoluxRecord10a>(unknown), ko::Exception);
}

// Joins two records that overlap in time and in table ids, then checks each part of the result.
// The other record must come out unchanged.
TEST(TVerdoluxRecord, AppendJoinsImagesDescriptionsNotesTablesAndRebuilds)
{
    TNTable mineTable = oneEntryTable(1, "mine");
    TNTable theirTable = oneEntryTable(1, "theirs");
    // Id 1 is now in both tables and id 2 only in this one, which covers replacing as well as
    // adding an entry.
    theirTable.insert(oneEntryTable(2, "theirs").lookup(2));
    ImageBuilder three;
    three.time(t0900).alai(22, 0, 0, 45, 100).time(t1000).time(t1100);
    ImageBuilder two;
    two.time(t0900).par(66, 0, 0, 50).time(t1000).alai(22, 0, 0, 45, 200);

    ko::Ref<TVerdoluxRecord16> mine(fromImage<TVerdoluxRecord16>(three, &mineTable));
    for (int i = 0; i < 3; ++i)
        mine->setDescription(i, "m" + std::to_string(i));
    mine->note = "A";
    // The descriptions above set the flag; it is cleared so that the check after the call shows
    // that append sets it.
    mine->modified = false;
    ko::Ref<TVerdoluxRecord16> theirs(fromImage<TVerdoluxRecord16>(two, &theirTable));
    theirs->setDescription(0, "t0");
    theirs->setDescription(1, "t1");
    theirs->note = "B";

    EXPECT_TRUE(mine->append(*theirs));
    EXPECT_TRUE(mine->modified);
    EXPECT_EQ(mine->length(), three.length() + two.length());
    // The other image follows directly behind the own one, without a change to its bytes.
    EXPECT_EQ(std::memcmp(mine->data.data() + three.length(), two.bytes.data(), two.bytes.size()), 0);
    EXPECT_EQ(mine->descriptions, (std::vector<std::string>{"m0", "m1", "m2", "t0", "t1"}));
    EXPECT_EQ(mine->note, "AB");
    // For an id in both tables the entry of the appended record wins.
    EXPECT_EQ(mine->nTable()->lookup(1).ResultName, "theirs");
    EXPECT_EQ(mine->nTable()->lookup(2).ResultName, "theirs");
    // the rebuild adds the whole joined image again: the earlier reference twice
    EXPECT_EQ(alaiDatasets(mine->alaiRef, 45), (Timed{{t0900, 100}, {t0900, 100}, {t1000, 200}}));
    // This reference occurs in the appended image only, so it was not in the list before the
    // rebuild and stands there once.
    EXPECT_EQ(parDatasets(mine->par2Ref), (Timed{{t0900, 50}}));
    EXPECT_EQ(theirs->descriptions.size(), 2u);
    EXPECT_EQ(theirs->length(), two.length());

    // an image without descriptions gives empty texts
    ko::Ref<TVerdoluxRecord10> plain(fromImage<TVerdoluxRecord10>(two));
    EXPECT_TRUE(mine->append(*plain));
    EXPECT_EQ(mine->descriptions, (std::vector<std::string>{"m0", "m1", "m2", "t0", "t1", "", ""}));
    EXPECT_EQ(mine->note, "AB");

    // not an image: nothing changes
    mine->modified = false;
    const int length = mine->length();
    EXPECT_FALSE(mine->append(mineTable));
    EXPECT_FALSE(mine->modified);
    EXPECT_EQ(mine->length(), length);
    // Three own descriptions, two from the first append and two empty ones from the second.
    EXPECT_EQ(mine->descriptions.size(), 7u);
}

TEST(TVerdoluxRecord, AppendPlacesDescriptionsAfterTheOwnMeasurements)
{
    // a file may hold fewer descriptions than measurements: the other record's texts still follow
    // the own measurements
    ImageBuilder three;
    three.time(1).time(2).time(3);
    Bytes file = join({textBytes("TVerdoluxRecord11"), intBytes(three.length()), three.bytes, intBytes(1),
                       textBytes("only"), textBytes("")});
    ko::Ref<ko::TBase> loaded = load(file);
    auto* mine = loaded->as<TVerdoluxRecord11>();
    ImageBuilder two;
    two.time(4).time(5);
    ko::Ref<TVerdoluxRecord11> theirs(fromImage<TVerdoluxRecord11>(two));
    theirs->setDescription(0, "x");
    theirs->setDescription(1, "y");
    EXPECT_TRUE(mine->append(*theirs));
    // The single stored text is filled up with empty ones to three, the number of own
    // measurements. Without that, "x" would land on the second measurement instead of the fourth.
    EXPECT_EQ(mine->descriptions, (std::vector<std::string>{"only", "", "", "x", "y"}));
}

// Source and target are the same object, so its image, texts and note grow while they are being
// read. The result must be exactly doubled, not more.
TEST(TVerdoluxRecord, AppendToItself)
{
    ImageBuilder b;
    b.time(t1000).alai(22, 0, 0, 45, 7);
    ko::Ref<TVerdoluxRecord16> r(fromImage<TVerdoluxRecord16>(b));
    r->setDescription(0, "d");
    r->note = "n";
    EXPECT_TRUE(r->append(*r));
    EXPECT_EQ(r->length(), 2 * b.length());
    EXPECT_EQ(r->descriptions, (std::vector<std::string>{"d", "d"}));
    EXPECT_EQ(r->note, "nn");
    // One entry from the constructor and two from the rebuild over the doubled image.
    EXPECT_EQ(r->alaiRef.byAngle[45].size(), 3u);
}

// An older record is converted by appending it to an empty new one.
TEST(TVerdoluxRecord, ConvertingAnOlderRecord)
{
    TNTable table = oneEntryTable(5, "N");
    ImageBuilder b = referenceImage();
    ko::Ref<TVerdoluxRecord12> old(fromImage<TVerdoluxRecord12>(b, &table));
    old->setDescription(2, "third");
    old->note = "note";
    ko::Ref<TVerdoluxRecord16> converted(new TVerdoluxRecord16);
    EXPECT_TRUE(converted->append(*old));
    // append marks the new record as modified in any case, so the flag is taken over from the old
    // one afterwards. It is set here because of setDescription.
    converted->modified = old->modified;
    EXPECT_EQ(converted->length(), old->length());
    EXPECT_EQ(converted->data, old->data);
    EXPECT_EQ(converted->descriptions, old->descriptions);
    EXPECT_EQ(converted->note, "note");
    EXPECT_EQ(converted->nTable()->lookup(5).ResultName, "N");
    EXPECT_TRUE(converted->gpsData()->empty());
    // The new record started with empty lists and was rebuilt once, so no entry is doubled.
    EXPECT_EQ(alaiDatasets(converted->alaiRef, 45), (Timed{{t1000, 1000}, {t1100, 2000}}));
    EXPECT_EQ(parDatasets(converted->par2Ref), (Timed{{t1000, 400}, {t1100, 800}}));
    EXPECT_TRUE(converted->modified);
}

TEST(TVerdoluxRecord, DefaultRecordsAreEmpty)
{
    TVerdoluxRecord16 r16;
    EXPECT_EQ(r16.length(), 0);
    EXPECT_TRUE(r16.data.empty());
    EXPECT_TRUE(r16.descriptions.empty());
    EXPECT_TRUE(r16.nTable()->entries().empty());
    EXPECT_TRUE(r16.gpsData()->empty());
    EXPECT_TRUE(r16.alaiRef.byAngle.empty());
    EXPECT_TRUE(r16.par2Ref.datasets.empty());
    TVerdoluxRecord15 r15;
    EXPECT_TRUE(r15.alaiRef.empty());
    EXPECT_TRUE(r15.parRef.empty());
    // A null table is allowed and gives an empty table; nTable still returns a pointer that can be
    // used.
    TVerdoluxRecord12 noTable({}, nullptr);
    EXPECT_TRUE(noTable.nTable()->entries().empty());
}
