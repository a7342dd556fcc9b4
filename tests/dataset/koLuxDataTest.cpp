/*
 * Checks the dataset, which holds a time, a list of items and an optional description, and the
 * reference lists that supply the reference value for a reading. Two current lists store whole
 * datasets and two older ones store bare values; all four are filled with add, put in calendar
 * order with sort and then asked through refValue, which interpolates between neighbours. The
 * tests fill them with the same data so that differences in their results show up side by side.
 * The remaining tests cover the order in which a dataset computes and exports its items, and the
 * text form of packed times.
 */
#include "dataset/koLuxData.h"

#include "document/Kovlrecord.h"
#include "legacy/Koluxprotocol.h"
#include "support/Errors.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace verdolux;
using vltest::packTime;

namespace {

// A do-nothing item with a free choice of name, which counts destructor calls so that ownership
// can be observed from outside.
struct TCountedItem : TLuxItem {
    // Static, so the count outlives a single test and has to be reset before use.
    static inline int destroyed = 0;
    explicit TCountedItem(std::string name) : n(std::move(name)) {}
    ~TCountedItem() override { ++destroyed; }
    void paint(ko::TCanvas&, ko::TRect&) const override {}
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON&) const override { return {}; }
    void fillValues(TMapValues&) const override {}
    std::string name() const override { return n; }
    std::string n;
};

// Counts the destructor calls of a description that the dataset holds only as a TDescription, so
// the count also depends on the virtual destructor.
struct TCountedDescription : TDescription {
    static inline int destroyed = 0;
    using TDescription::TDescription;
    ~TCountedDescription() override { ++destroyed; }
};

} // namespace

TEST(TLuxDataset, KeepsTimeItemsInOrderAndOwnsThem)
{
    TCountedItem::destroyed = 0;
    TCountedDescription::destroyed = 0;
    vltest::ImageBuilder b;
    b.time(1);
    ko::Ref<TVerdoluxRecord16> record(new TVerdoluxRecord16(b.bytes, nullptr));
    TVerdoTime t = packTime(2020, 11, 3, 9, 5, 7);
    {
        TLuxDataset d(&t, std::make_unique<TCountedDescription>(record.get(), 0));
        // Clearing the caller's word shows that the dataset copied the time and did not keep the
        // pointer.
        t = 0;
        EXPECT_EQ(d.time, packTime(2020, 11, 3, 9, 5, 7));
        EXPECT_TRUE(d.isEmpty());
        EXPECT_EQ(d.typeName(), "");
        // The plain pointer is kept only to compare with findItem; ownership passes to the dataset
        // at add.
        auto* alai = new TALAIData(1, 2, 45, 300, 1500.0f);
        d.add(makeItem<TCountedItem>("Fo"));
        d.add(ko::Ref<TLuxItem>(alai));
        d.add(makeItem<TCountedItem>("PRI"));
        EXPECT_FALSE(d.isEmpty());
        // The type name is that of the first item added, and empty while there is none.
        EXPECT_EQ(d.typeName(), "Fo");
        EXPECT_EQ(d.findItem<TALAIData>(), alai);
        EXPECT_EQ(d.findItem<TPAR2Data>(), nullptr);
        EXPECT_EQ(d.items.size(), 3u);

        d.setDescription("leaf");
        EXPECT_EQ(d.description(), "leaf");
        EXPECT_TRUE(record->modified);
        // The flag is cleared by hand so that the next call shows that setting an equal text does
        // not mark the record as modified.
        record->modified = false;
        d.setDescription("leaf");
        EXPECT_FALSE(record->modified);
    }
    // Two and not three, because the ALAI item in the middle is of a class that does not count.
    // The block above had to end first for the destructors to run.
    EXPECT_EQ(TCountedItem::destroyed, 2);
    EXPECT_EQ(TCountedDescription::destroyed, 1);

    // A dataset without a description object accepts a text without raising and drops it.
    TLuxDataset reference(&t, nullptr);
    reference.setDescription("ignored");
    EXPECT_EQ(reference.description(), "");
}

TEST(TDescription, NeedsTheCurrentRecordGeneration)
{
    TVerdoluxRecord12 older;
    // The message names the class the record really has, not the one that was asked for.
    EXPECT_EQ(errorOf([&] { TDescription(&older, 0); }), "TBase::as() -> TVerdoluxRecord12");
}

TEST(ReferenceItems, NamesAndForms)
{
    // The constructor decides the form: without a reference value the item is itself a reference,
    // with one it is a measurement.
    TALAIData ref(1, 2, 45, 500);
    EXPECT_TRUE(ref.isReference);
    EXPECT_EQ(ref.name(), "ALAI - ref");
    TALAIData measured(3, 4, 90, 300, 1500.0f);
    EXPECT_FALSE(measured.isReference);
    EXPECT_EQ(measured.reference, 1500.0f);
    EXPECT_EQ(measured.name(), "ALAI");
    EXPECT_EQ(measured.angle, 90);

    TPARData plain(0, 0, 812);
    EXPECT_EQ(plain.name(), "PAR");
    TPAR2Data parRef(5, 6, 400);
    EXPECT_TRUE(parRef.isReference);
    EXPECT_EQ(parRef.name(), "PAR - ref");
    TPAR2Data parMeasured(5, 6, 400, 1600.0f);
    EXPECT_FALSE(parMeasured.isReference);
    EXPECT_EQ(parMeasured.reference, 1600.0f);
    EXPECT_EQ(parMeasured.name(), "PAR");
    // The type test also accepts a derived class, so a TPAR2Data counts as a TPARData too.
    EXPECT_TRUE(static_cast<TLuxItem&>(parMeasured).is<TPARData>());
}

// The four reference lists, filled the same way and asked the same questions.
namespace {

struct Ref {
    TVerdoTime time;
    int value;
};

// Holds the four lists filled from the same references. Each list takes ownership of what it is
// given, so every reference is built four times.
struct Lists {
    TALAIref alai;
    TPAR2ref par;
    TRefList oldAlai;
    TParRefList oldPar;
    static constexpr int angle = 45;

    explicit Lists(const std::vector<Ref>& refs)
    {
        for (const Ref& r : refs) {
            auto a = std::make_unique<TLuxDataset>(&r.time, nullptr);
            a->add(makeItem<TALAIData>(0, 0, angle, r.value));
            alai.add(std::move(a));
            auto p = std::make_unique<TLuxDataset>(&r.time, nullptr);
            p->add(makeItem<TPAR2Data>(0, 0, r.value));
            par.add(std::move(p));
            oldAlai.add(std::make_unique<TALAIValue>(&r.time, angle, r.value));
            oldPar.add(std::make_unique<TPARValue2>(&r.time, 0, 0, r.value));
        }
        // add only appends, so all lists must be sorted before refValue can look for neighbours.
        alai.sort();
        par.sort();
        oldAlai.sort();
        oldPar.sort();
    }
};

} // namespace

// A reading between two references gets the linear value between them, one outside the range gets
// the nearest end, and an empty list gives 1. The current ALAI list works with exact seconds,
// while the other three count in float.
TEST(ReferenceLists, InterpolateTheReferenceOfAReading)
{
    auto at = [](int y, int mo, int d, int h, int mi, int s) { return packTime(y, mo, d, h, mi, s); };
    struct Case {
        const char* what;
        std::vector<Ref> refs;
        TVerdoTime reading;
        float exact;  // the current ALAI list
        float single; // the PAR list and both older lists
    };
    // Later reference first, so the rows using it also depend on sort. In 2020 the float counts
    // are multiples of 64 seconds: the references end up 57 steps apart and the half-hour reading
    // 29 steps after the first, so the result is 1000 + 1000 * 29 / 57 = 1508.77 instead of 1500.
    const std::vector<Ref> june = {{at(2020, 6, 1, 11, 0, 0), 2000}, {at(2020, 6, 1, 10, 0, 0), 1000}};
    // Times early in 2000 are small enough for float to hold every second, so both columns agree
    // there. In the PAR example 15 of 60 minutes have passed: 400 + 400 / 4 = 500. In the month
    // order row the reading lies 338.5 hours into a span of 677, again exactly half.
    const Case cases[] = {
        {"no reference", {}, at(2020, 6, 1, 10, 0, 0), 1.0f, 1.0f},
        {"one reference, earlier", {{at(2020, 6, 1, 10, 0, 0), 500}}, at(2020, 6, 1, 9, 0, 0), 500.0f, 500.0f},
        {"one reference, later", {{at(2020, 6, 1, 10, 0, 0), 500}}, at(2020, 6, 1, 11, 0, 0), 500.0f, 500.0f},
        {"between, 2020", june, at(2020, 6, 1, 10, 30, 0), 1500.0f, 1508.77197265625f},
        {"between, 2000",
         {{at(2000, 2, 1, 10, 0, 0), 1000}, {at(2000, 2, 1, 11, 0, 0), 2000}},
         at(2000, 2, 1, 10, 30, 0),
         1500.0f,
         1500.0f},
        {"between, first day of 2000",
         {{at(2000, 1, 1, 10, 0, 0), 1000}, {at(2000, 1, 1, 10, 10, 0), 2000}},
         at(2000, 1, 1, 10, 5, 0),
         1500.0f,
         1500.0f},
        {"PAR example",
         {{at(2000, 1, 1, 8, 0, 0), 400}, {at(2000, 1, 1, 9, 0, 0), 800}},
         at(2000, 1, 1, 8, 15, 0),
         500.0f,
         500.0f},
        {"at the first", june, at(2020, 6, 1, 10, 0, 0), 1000.0f, 1000.0f},
        {"before the first", june, at(2019, 12, 31, 23, 59, 59), 1000.0f, 1000.0f},
        {"at a later one", june, at(2020, 6, 1, 11, 0, 0), 2000.0f, 2000.0f},
        {"after the last", june, at(2021, 1, 1, 0, 0, 0), 2000.0f, 2000.0f},
        {"month order, not word order",
         {{at(2000, 2, 1, 20, 0, 0), 100}, {at(2000, 3, 1, 1, 0, 0), 300}},
         at(2000, 2, 15, 22, 30, 0),
         200.0f,
         200.0f},
        // 2020 counts round to 64 seconds: both neighbours meet at one count, so the exact seconds decide
        {"neighbours one count apart",
         {{at(2020, 6, 1, 10, 0, 1), 100}, {at(2020, 6, 1, 10, 0, 11), 200}},
         at(2020, 6, 1, 10, 0, 6),
         150.0f,
         150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lists lists(c.refs);
        TVerdoTime reading = c.reading;
        // Compared for exact equality, so even a change in the last bit of the float arithmetic
        // fails here.
        EXPECT_EQ(lists.alai.refValue(reading, Lists::angle), c.exact);
        EXPECT_EQ(lists.par.refValue(reading), c.single);
        EXPECT_EQ(lists.oldAlai.refValue(&reading, Lists::angle), c.single);
        EXPECT_EQ(lists.oldPar.refValue(&reading), c.single);
    }
}

TEST(ReferenceLists, SortByCalendarTime)
{
    auto at = [](int mo, int d, int h) { return packTime(2021, mo, d, h, 0, 0); };
    // packed words: hour lies above month, so word order is not time order
    const std::vector<Ref> refs = {{at(3, 1, 1), 3}, {at(1, 5, 23), 1}, {at(2, 1, 0), 2}, {at(1, 5, 23), 1}};
    Lists lists(refs);
    // Takes the way to reach a value as a parameter, since the current lists keep it in an item of
    // a dataset and the older ones in the element itself.
    auto values = [](const auto& list, auto valueOf) {
        std::vector<int> v;
        for (const auto& e : list)
            v.push_back(valueOf(e));
        return v;
    };
    const std::vector<int> sorted = {1, 1, 2, 3};
    EXPECT_EQ(values(lists.alai.byAngle[Lists::angle], [](TLuxDataset* d) { return d->findItem<TALAIData>()->value; }),
              sorted);
    EXPECT_EQ(values(lists.par.datasets, [](TLuxDataset* d) { return d->findItem<TPAR2Data>()->value; }), sorted);
    EXPECT_EQ(values(lists.oldAlai[Lists::angle], [](const auto& v) { return v->value; }), sorted);
    EXPECT_EQ(values(lists.oldPar.values(), [](const auto& v) { return v->value; }), sorted);
}

TEST(ReferenceLists, InvalidTimesRaiseAndLeaveTheListUnchanged)
{
    // packTime accepts 30 February; the error comes only when the word is converted to a calendar
    // time.
    const TVerdoTime bad = packTime(2020, 2, 30, 0, 0, 0);
    const TVerdoTime good = packTime(2020, 2, 1, 0, 0, 0);
    TPAR2ref par;
    for (TVerdoTime t : {good, bad}) {
        auto d = std::make_unique<TLuxDataset>(&t, nullptr);
        d->add(makeItem<TPAR2Data>(0, 0, static_cast<int>(t == bad)));
        par.add(std::move(d));
    }
    EXPECT_THROW(par.sort(), ko::ConvertError);
    // The entry with the invalid time is still second, in the place where it was added.
    EXPECT_EQ(par.datasets[1]->time, bad);
    // a reading with an invalid time raises only when there are two references to choose between
    TRefList one;
    one.add(std::make_unique<TALAIValue>(&good, 45, 7));
    // With a single reference there is nothing to choose, so the time of the reading is not
    // converted.
    EXPECT_EQ(one.refValue(&bad, 45), 7.0f);
    one.add(std::make_unique<TALAIValue>(&good, 45, 8));
    EXPECT_THROW(one.refValue(&bad, 45), ko::ConvertError);
}

TEST(ReferenceLists, AnglesStayApartAndUnknownAnglesGetAnEmptyList)
{
    const TVerdoTime t = packTime(2020, 6, 1, 10, 0, 0);
    TALAIref alai;
    auto d = std::make_unique<TLuxDataset>(&t, nullptr);
    d->add(makeItem<TALAIData>(0, 0, 90, 700));
    alai.add(std::move(d));
    EXPECT_EQ(alai.refValue(t, 90), 700.0f);
    EXPECT_EQ(alai.refValue(t, 45), 1.0f);
    // Merely asking for angle 45 created its entry. The count is taken before the index operator,
    // which on a standard map would add the entry itself.
    EXPECT_EQ(alai.byAngle.count(45), 1u);
    EXPECT_TRUE(alai.byAngle[45].empty());

    auto noAlai = std::make_unique<TLuxDataset>(&t, nullptr);
    EXPECT_EQ(errorOf([&] { alai.add(std::move(noAlai)); }), "TALAIref::add -> no ALAI item");
    TPAR2ref par;
    EXPECT_EQ(errorOf([&] { par.add(std::move(noAlai)); }), "TPAR2ref::add -> no PAR item");
    EXPECT_TRUE(par.datasets.empty());

    TRefList old;
    old.add(std::make_unique<TALAIValue>(&t, 90, 700));
    EXPECT_EQ(old.refValue(&t, 45), 1.0f);
    EXPECT_EQ(old.count(45), 1u);
}

TEST(TLuxDataset, ComputesAndExportsItsItemsInRecordOrder)
{
    const TVerdoTime t = packTime(2020, 11, 3, 9, 5, 7);
    TLuxDataset d(&t, nullptr);
    d.add(makeItem<TFoData>(1200, 200));
    d.add(makeItem<TPRIData>(300, 100));
    EXPECT_EQ(d.typeName(), "Fo");

    std::string reports;
    TComputeEvent event;
    event.dataset = &d;
    event.onValue = [&](TLuxDataset* from, const std::string& name, float value) {
        EXPECT_EQ(from, &d);
        reports += name + "=" + std::to_string(value) + ";";
    };
    d.compute(event);
    // Fo is 1200 - 200 = 1000 and PRI is (300 - 100) / (300 + 100) = 0.5. to_string always writes
    // six decimals.
    EXPECT_EQ(reports, "Fo=1000.000000;PRI=0.500000;");

    TComputeEvent silent;
    reportValue(silent, "x", 1.0f); // no closure: nothing happens

    TMapValues table;
    d.fillValues(table);
    // The dataset puts time and id first and the description last, with the columns of its items
    // between them in the order they were added.
    const std::vector<std::string> names = {"time",     "id",       "Backgr", "Flash",      "Fo",
                                            "525 [nm]", "592 [nm]", "PRI",    "description"};
    EXPECT_EQ(table.names, names);
    EXPECT_EQ(table.values.at("time").toString(), "9:05:07  3.11.2020");
    EXPECT_EQ(table.values.at("id").toString(), "Fo");
    EXPECT_EQ(table.values.at("description").kind, 2);
}

// The text is made from the packed fields without any calendar check, so month 13 or minute 63
// prints as it stands where sorting would raise. The year field counts from 2000, and only minutes
// and seconds are padded to two digits.
TEST(TimeText, FieldsAsTheyStand)
{
    const struct {
        TVerdoTime word;
        const char* text;
    } cases[] = {
        {packTime(2020, 11, 3, 9, 5, 7), "9:05:07  3.11.2020"},
        {0, "0:00:00  0.0.2000"},
        {packTime(2063, 13, 31, 31, 63, 63), "31:63:63  31.13.2063"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeToString(&c.word), c.text);
}
