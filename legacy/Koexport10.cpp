/*
 * Turns a list of measured values into a tab-separated text export under a heading. writeExport
 * finds the kind in its table of writers, writes the heading for that entry's header code and then
 * lets the values of the kind write their own lines. Protocol measurements go to writeProtocols
 * instead, which groups the runs by name and sets them side by side as columns. The option bits
 * pass unchanged to the header and to the values, so both choose their column groups by the same
 * bits. Nothing is kept from one call to the next, and the values stay the caller's.
 */
#include "legacy/Koexport10.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace verdolux::export10 {

namespace {

const char kDashes[] = "-----------------------------------\n";

// The pieces are written in field order, with the GPS title between the first two. The source
// columns have a second piece because BWI puts its risk after the computed columns, as
// TBWIValue::writeText does.
struct THeader {
    const char* first;     // always
    const char* afterGps;  // always, after the GPS piece
    const char* source;    // 0x02
    const char* computed;  // 0x04
    const char* sourceEnd; // 0x02, after the computed piece
};

const THeader* headerOf(int code)
{
    // The position in this table is the header code, so rows must not be moved. Pieces that a
    // header lacks are empty texts and not null, because writeHeader prints them with %s; a null
    // first piece marks a code without a header.
    static const THeader headers[] = {
        {"Time\t", "", "Backgr\tFlash\t", "Ft", ""},
        {"Time\t", "", "Fo Backgr\t Fo Flash\tFm Backgr\t Fm Flash\t", "QY", ""},
        {"Time\t", "", "565[nm]\t660[nm]\t635[nm]\t760[nm]\t", "", ""},
        {"Time\t", "", "635[nm]\t760[nm]\t", "NDVI", ""},
        {"Time\t", "", "525[nm]\t592[nm]\t", "PRI", ""},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Time\t", "", "Type\tFlash\tBackgr\tLevel\t", "OD", ""},
        {"Index\tTime\t", "Plant Name\tPlant Part\t", "Source [NDGI]\t", "Computed [N%]", ""},
        {"Index\tTime\t", "", "PAR [uE]\t", "PAR [uE]", ""},
        {"Time\t", "", "Value\tAng\tID\tTID\t", "Ref.\tALAI\t", ""},
        {"Time\t", "", "BWI\tFo\tFm\t", "Fv\tQy\t", "Risk\t"},
        {"Index\tTime\t", "", "PAR [uE]\tID\tTID\tRef.\t", "Computed\t", ""},
    };
    // The range is tested before the table is indexed.
    if (code < 0 || code >= static_cast<int>(std::size(headers)) || !headers[code].first)
        return nullptr;
    return &headers[code];
}

void put(ko::TStream& stream, const char* text) { ko::writeFormat(stream, "%s", text); }

// Ties a choice in the dialog's list to its header and its values. The code is a row of the header
// table and need not equal the choice: choice 5 uses header 2.
struct TWriter {
    int code;
    std::function<bool(const TAnyValue*)> isKind;
    bool numbered;
};

// Derived classes count as the kind too, so the PAR choices also take the readings with a
// reference, TPARValue2. A null pointer is of no kind.
template <class T> bool isA(const TAnyValue* v) { return dynamic_cast<const T*>(v) != nullptr; }

// One protocol's table: each run of it is a column, numbered across all the tables; the first column holds
// the text of the last run that puts one in that row. The lines are made as they are written, so the export
// needs no more memory however many runs the document holds.
void writeTable(ko::TStream& stream, const std::vector<std::pair<int, const TMeasureValue*>>& columns, int options)
{
    // Starts at 1 for the title row; the longest run decides the height, and shorter ones give
    // empty cells below their end.
    int rows = 1;
    for (const auto& [column, run] : columns)
        rows = std::max(rows, run->tableRows(options));
    // without either part a run puts nothing in its own column, and the table is the first column alone
    const bool valued = options & (kSourceData | kComputedValues);
    // Optional, so that a run with no text for the first column differs from one with an empty
    // text.
    std::optional<std::string> label;
    std::string value, line;
    for (int row = 0; row < rows; ++row) {
        line.clear();
        // Searched from the last run backwards, stopping at the first that has a label for the
        // row. If the last run is shorter than an earlier one, its lower rows have no label and
        // the earlier run supplies it.
        for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
            it->second->tableRow(row, options, label, value);
            if (label) {
                line += label->c_str(); // as a printf text: up to a zero byte
                break;
            }
        }
        line += '\t';
        int next = 1;
        if (valued)
            for (const auto& [column, run] : columns) {
                // Keeps a run in the column it was numbered for. With runs in columns 2 and 5, one
                // tab goes before the first; next is then 3, and two tabs go before the second.
                line.append(static_cast<size_t>(column - next), '\t'); // the runs of the other tables
                run->tableRow(row, options, label, value);
                line += value.c_str();
                line += '\t';
                next = column + 1;
            }
        line += '\n';
        ko::writeFormat(stream, "%s", line.c_str());
    }
}

void writeProtocols(ko::TStream& stream, int options, const std::vector<TAnyValue*>& values, int selected)
{
    if (options & kSelectedOnly) {
        // A selected measurement is written as its own block of lines, not as a table. A position
        // outside the list, or a value of another kind, adds nothing after the heading.
        if (selected >= 0 && selected < static_cast<int>(values.size()))
            if (auto* m = dynamic_cast<TMeasureValue*>(values[static_cast<size_t>(selected)]))
                m->writeText(stream, options);
        return;
    }
    // the tables in the order their protocols first appear
    std::vector<std::vector<std::pair<int, const TMeasureValue*>>> tables;
    std::map<std::string, size_t> byName;
    int column = 1;
    for (TAnyValue* v : values)
        if (auto* m = dynamic_cast<TMeasureValue*>(v)) {
            // The name is entered with the index that its table will get, and the table is
            // appended right after, so index and table agree. Runs named A, B, A get columns 1, 2
            // and 3; the table of A then holds 1 and 3.
            auto [at, added] = byName.try_emplace(m->name(), tables.size());
            if (added)
                tables.emplace_back();
            tables[at->second].emplace_back(column++, m);
        }
    for (const auto& table : tables)
        writeTable(stream, table, options);
}

} // namespace

void writeHeader(ko::TStream& stream, int code, int options, const std::string& title)
{
    put(stream, "Verdolux ASCII Export File\n");
    put(stream, kDashes);
    ko::writeFormat(stream, "File Name: %s\n", title.c_str());
    put(stream, kDashes);
    const THeader* h = headerOf(code);
    if (!h)
        return;
    put(stream, h->first);
    // Depends on the same bit as the GPS cell that TAnyValue::writeHead writes.
    if (options & kGpsColumn)
        put(stream, "GPS\t");
    put(stream, h->afterGps);
    if (options & kSourceData)
        put(stream, h->source);
    if (options & kComputedValues)
        put(stream, h->computed);
    if (options & kSourceData)
        put(stream, h->sourceEnd);
    put(stream, "Description\n");
    put(stream, kDashes);
}

void writeExport(ko::TStream& stream, int what, int options, const std::vector<TAnyValue*>& values, int selected,
                 const std::string& title)
{
    // The position is the dialog's choice. Entry 2 gives just its header code, since
    // writeProtocols does its own type test.
    static const TWriter writers[] = {
        {0, isA<TFtValue>, false},   {1, isA<TQYValue>, false},   {6, isA<TMeasureValue>, false},
        {3, isA<TNDVIValue>, false}, {4, isA<TPRIValue>, false},  {2, isA<T4LEDValue>, false},
        {6, isA<TODValue>, false},   {7, isA<TNValue>, true},     {8, isA<TPARValue>, true},
        {9, isA<TALAIValue>, false}, {10, isA<TBWIValue>, false}, {11, isA<TPARValue>, true},
    };
    if (what < 0 || what >= static_cast<int>(std::size(writers)))
        return;
    const TWriter& w = writers[what];
    writeHeader(stream, w.code, options, title);
    if (what == 2) {
        writeProtocols(stream, options, values, selected);
        return;
    }
    auto line = [&](TAnyValue* v, int number) {
        if (w.numbered)
            ko::writeFormat(stream, "%d\t", number);
        v->writeText(stream, options);
    };
    if (options & kSelectedOnly) {
        // The position is tested before it is used as an index, and the kind before the line is
        // written.
        if (selected >= 0 && selected < static_cast<int>(values.size()) &&
            w.isKind(values[static_cast<size_t>(selected)]))
            line(values[static_cast<size_t>(selected)], selected);
        return;
    }
    for (TAnyValue* v : values)
        if (w.isKind(v))
            line(v, v->index);
}

} // namespace verdolux::export10
