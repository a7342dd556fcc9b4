#include "dataset/Kocsvexport.h"

#include "dataset/koLuxData.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace verdolux {

void TValue::setText(const std::string& t)
{
    kind = 2;
    computed = false;
    text = t;
}

void TValue::setReading(int value)
{
    kind = 1;
    computed = false;
    number = value;
}

std::string TValue::toString() const
{
    switch (kind) {
    case 1:
        if (decimals <= 0) {
            const double whole = std::trunc(number);
            // the same text as the fixed form, which costs several times as much
            if (std::abs(whole) < 0x1p62) {
                char digits[24];
                return std::string(digits,
                                   std::to_chars(digits, std::end(digits), static_cast<std::int64_t>(whole)).ptr);
            }
            return ko::platform::formatFixed(whole, 0);
        }
        return ko::platform::formatFixed(number, decimals);
    case 2: return text;
    default: return {};
    }
}

TValue& TMapValues::get(std::string_view name)
{
    if (trail.at < trail.entries.size() && trail.entries[trail.at]->first == name)
        return trail.entries[trail.at++]->second;
    auto [it, added] = values.try_emplace(std::string(name));
    if (added)
        names.push_back(it->first);
    // this fill leaves the last one's order here
    trail.entries.resize(trail.at);
    trail.entries.push_back(&*it);
    ++trail.at;
    return it->second;
}

const TValue* TMapValues::find(const std::string& name) const
{
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

namespace {

// a cell and its tab; tabs and line ends inside would break the table
void appendCell(std::string& line, const std::string& text)
{
    const auto start = line.end() - line.begin();
    line += text;
    std::transform(line.begin() + start, line.end(), line.begin() + start,
                   [](char c) { return c == '\t' || c == '\r' || c == '\n' ? ' ' : c; });
    line += '\t';
}

// a value's cell; a text is taken as it stands, not copied
void appendValue(std::string& line, const TValue& v)
{
    if (v.kind == 2)
        appendCell(line, v.text);
    else
        appendCell(line, v.toString());
}

void writeLine(ko::TStream& stream, std::string& line)
{
    line += '\n';
    stream.write(line.data(), static_cast<int>(line.size()));
    line.clear();
}

bool passes(const TParameters& p, const std::string& name, bool computed)
{
    return (p.computedValues && computed) || (p.sourceData && !computed) || (p.description && name == "description") ||
           name == "time";
}

// the names of the shared table that pass the column test, in table order
std::vector<std::string> columns(const TParameters& p, const TMapValues& shared)
{
    std::vector<std::string> out;
    for (const std::string& name : shared.names)
        if (passes(p, name, shared.values.at(name).computed))
            out.push_back(name);
    return out;
}

struct Entry {
    TLuxDataset* dataset;
    int index; // position in the export list, from 1
};

// What each dataset is to the export, decided once: a document holds rows by the million, so they are
// walked in the list where they stand, each pass by this byte instead of its items' classes.
enum class Role : std::uint8_t { none, counted, row, curve }; // counted: has an index, but not exported

std::vector<Role> rolesOf(const std::vector<TLuxDataset*>& datasets, const TParameters& p)
{
    std::vector<Role> roles(datasets.size(), Role::none);
    for (size_t i = 0; i < datasets.size(); ++i) {
        const TLuxDataset* d = datasets[i];
        if (d->isEmpty() || (p.selectOnly && static_cast<int>(i) != p.selectedIndex))
            continue;
        roles[i] = !p.typeNames.contains(d->typeName()) ? Role::counted
                   : d->findItem<TPData>()              ? Role::curve
                                                        : Role::row;
    }
    return roles;
}

// Calls fn for each dataset of that role, in order, with its index.
template <class Fn>
void forEachOf(const std::vector<TLuxDataset*>& datasets, const std::vector<Role>& roles, Role role, Fn fn)
{
    int position = 0;
    for (size_t i = 0; i < datasets.size(); ++i) {
        if (roles[i] != Role::none)
            ++position;
        if (roles[i] == role)
            fn(Entry{datasets[i], position});
    }
}

// rows(fn) calls fn for each row, in order
template <class Rows>
void writeRows(ko::TStream& stream, const Rows& rows, const std::string& name, const TParameters& p)
{
    TMapValues shared;
    rows([&](const Entry& e) {
        shared.rewind();
        e.dataset->fillValues(shared);
    });

    std::string line = "Verdolux ASCII Export File\n";
    line += std::string(35, '-') + "\n";
    line += "File Name: " + name + "\n";
    line += std::string(35, '-');
    writeLine(stream, line);

    std::vector<const TValue*> cells; // the header's values in the shared table
    if (!shared.names.empty())
        appendCell(line, "index");
    for (const std::string& column : columns(p, shared)) {
        appendCell(line, column);
        cells.push_back(&shared.values.at(column));
    }
    writeLine(stream, line);

    // Each row is filled into the shared table emptied again, which holds each name already: a fresh
    // table's values, without making its entries.
    rows([&](const Entry& e) {
        for (auto& [column, value] : shared.values)
            value = TValue();
        shared.rewind();
        e.dataset->fillValues(shared);
        appendCell(line, ko::intToString(e.index));
        for (const TValue* v : cells)
            appendValue(line, *v);
        writeLine(stream, line);
    });
}

// the dataset's own table, headed by its index in the export
TMapValues curveTable(const Entry& e)
{
    TMapValues own;
    own.get("index") = TValue(e.index, 0, false, 1);
    e.dataset->fillValues(own);
    return own;
}

// A name of the transposed part: the group the last dataset that set it gave it, the bytes of its cells
// over all datasets, and its place (the order in which the names were first set).
struct Line {
    bool computed = false;
    std::int64_t bytes = 0;
    size_t order = SIZE_MAX;
};
using Lines = std::map<std::string, Line>;

// Every dataset's table goes into the lines as a fill of one shared table would. A dataset's names are
// walked in their sorted order beside the lines', so that each takes a step, not a search.
Lines collectLines(const std::vector<Entry>& curves)
{
    Lines lines;
    lines["index"].order = 0;
    size_t order = 1;
    for (const Entry& e : curves) {
        const TMapValues own = curveTable(e);
        bool added = false;
        auto hint = lines.begin();
        for (const auto& [name, value] : own.values) {
            const size_t before = lines.size();
            auto it = lines.try_emplace(hint, name);
            added = added || lines.size() != before;
            it->second.computed = value.computed;
            it->second.bytes += static_cast<std::int64_t>(value.toString().size());
            hint = std::next(it);
        }
        if (added)
            for (const std::string& name : own.names)
                if (Line& line = lines.at(name); line.order == SIZE_MAX)
                    line.order = order++;
    }
    return lines;
}

// The cells held at a time while the transposed part is written.
constexpr size_t kTileBytes = 1 << 20;

// One line per name and one cell per dataset, written without holding the whole table: a first pass
// gives the names, their groups and the length of every line, so each line's place in the stream is
// known; then the cells of a few datasets at a time (a tile) go to their lines' places. When one tile
// takes every dataset, each line is written whole, in order.
void writeCurves(ko::TStream& stream, const std::vector<Entry>& curves, const TParameters& p)
{
    if (curves.empty())
        return;
    const Lines found = collectLines(curves);
    std::vector<Lines::const_iterator> rows; // the lines written, in their order
    for (auto it = found.begin(); it != found.end(); ++it)
        if (passes(p, it->first, it->second.computed))
            rows.push_back(it);
    std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a->second.order < b->second.order; });
    // the rows by name, to walk beside a dataset's sorted table
    std::vector<size_t> byName(rows.size());
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = i;
    std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return rows[a]->first < rows[b]->first; });

    std::vector<std::int64_t> at(rows.size()); // where each line's next piece goes
    std::int64_t end = stream.position();
    for (size_t row = 0; row < rows.size(); ++row) {
        at[row] = end;
        end += static_cast<std::int64_t>(rows[row]->first.size() + curves.size()) + rows[row]->second.bytes + 2;
    }
    if (end > INT_MAX)
        ko::logErrorText("exportCsv -> The export does not fit in 2 GiB");

    struct Column {
        std::string cells;          // each cell with its tab
        std::vector<size_t> starts; // where the cell of each row starts, and the end
    };
    std::vector<Column> tile;
    size_t tileBytes = 0, written = 0;
    std::string piece;
    auto flush = [&] {
        const bool first = written == 0;
        written += tile.size();
        const bool last = written == curves.size();
        for (size_t row = 0; row < rows.size(); ++row) {
            if (first)
                appendCell(piece, rows[row]->first);
            for (const Column& c : tile)
                piece.append(c.cells, c.starts[row], c.starts[row + 1] - c.starts[row]);
            if (last)
                piece += '\n';
            stream.seek(static_cast<int>(at[row]), 0);
            stream.write(piece.data(), static_cast<int>(piece.size()));
            at[row] += static_cast<std::int64_t>(piece.size());
            piece.clear();
        }
        tile.clear();
        tileBytes = 0;
    };
    std::vector<const TValue*> values(rows.size());
    for (const Entry& e : curves) {
        const TMapValues own = curveTable(e);
        std::fill(values.begin(), values.end(), nullptr);
        auto it = own.values.begin();
        for (size_t row : byName) {
            const std::string& name = rows[row]->first;
            while (it != own.values.end() && it->first < name)
                ++it;
            if (it != own.values.end() && it->first == name)
                values[row] = &it->second;
        }
        Column& c = tile.emplace_back();
        c.starts.reserve(rows.size() + 1);
        for (const TValue* v : values) {
            c.starts.push_back(c.cells.size());
            appendCell(c.cells, v ? v->toString() : std::string());
        }
        c.starts.push_back(c.cells.size());
        tileBytes += c.cells.size();
        if (tileBytes >= kTileBytes)
            flush();
    }
    if (!tile.empty())
        flush();
    stream.seek(static_cast<int>(end), 0);
}

} // namespace

void exportCsv(ko::TStream& stream, const std::vector<TLuxDataset*>& datasets, const std::string& name,
               const TParameters& parameters)
{
    const std::vector<Role> roles = rolesOf(datasets, parameters);
    if (std::all_of(roles.begin(), roles.end(), [](Role r) { return r == Role::none; }))
        return;
    std::vector<Entry> curves;
    forEachOf(datasets, roles, Role::curve, [&](const Entry& e) { curves.push_back(e); });
    writeRows(
        stream, [&](const auto& fn) { forEachOf(datasets, roles, Role::row, fn); }, name, parameters);
    writeCurves(stream, curves, parameters);
}

} // namespace verdolux
