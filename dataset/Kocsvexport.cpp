#include "dataset/Kocsvexport.h"

#include "dataset/koLuxData.h"
#include "library/Komath.h"
#include "platform/Numbers.h"

#include <cmath>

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
        if (decimals <= 0)
            // + 0.0 turns a truncated -0 into 0
            return ko::platform::formatFixed(std::trunc(number) + 0.0, 0);
        return ko::platform::formatFixed(number, decimals);
    case 2: return text;
    default: return {};
    }
}

TValue& TMapValues::get(const std::string& name)
{
    auto [it, added] = values.try_emplace(name);
    if (added)
        names.push_back(name);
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
    for (char c : text)
        line += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    line += '\t';
}

void writeLine(ko::TStream& stream, std::string& line)
{
    line += '\n';
    stream.write(line.data(), static_cast<int>(line.size()));
    line.clear();
}

bool passes(const TParameters& p, const std::string& name, const TValue& value)
{
    return (p.computedValues && value.computed) || (p.sourceData && !value.computed) ||
           (p.description && name == "description") || name == "time";
}

// the names of the shared table that pass the column test, in table order
std::vector<std::string> columns(const TParameters& p, const TMapValues& shared)
{
    std::vector<std::string> out;
    for (const std::string& name : shared.names)
        if (passes(p, name, shared.values.at(name)))
            out.push_back(name);
    return out;
}

struct Entry {
    TLuxDataset* dataset;
    int index; // position in the export list, from 1
};

void writeRows(ko::TStream& stream, const std::vector<Entry>& rows, const std::string& name, const TParameters& p)
{
    TMapValues shared;
    for (const Entry& e : rows)
        e.dataset->fillValues(shared);

    std::string line = "Verdolux ASCII Export File\n";
    line += std::string(35, '-') + "\n";
    line += "File Name: " + name + "\n";
    line += std::string(35, '-');
    writeLine(stream, line);

    const std::vector<std::string> header = columns(p, shared);
    if (!shared.names.empty())
        appendCell(line, "index");
    for (const std::string& column : header)
        appendCell(line, column);
    writeLine(stream, line);

    for (const Entry& e : rows) {
        TMapValues own;
        e.dataset->fillValues(own);
        appendCell(line, ko::intToString(e.index));
        for (const std::string& column : header) {
            const TValue* v = own.find(column);
            appendCell(line, v ? v->toString() : std::string());
        }
        writeLine(stream, line);
    }
}

void writeCurves(ko::TStream& stream, const std::vector<Entry>& curves, const TParameters& p)
{
    if (curves.empty())
        return;
    TMapValues shared;
    shared.get("index") = TValue(std::string(), 1);
    for (const Entry& e : curves)
        e.dataset->fillValues(shared);
    const std::vector<std::string> lines = columns(p, shared);

    // each dataset's cells, one per line; its own table lives only while they are taken
    std::vector<std::vector<std::string>> cells(curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        TMapValues own;
        own.get("index") = TValue(curves[i].index, 0, false, 1);
        curves[i].dataset->fillValues(own);
        cells[i].reserve(lines.size());
        for (const std::string& column : lines) {
            const TValue* v = own.find(column);
            cells[i].push_back(v ? v->toString() : std::string());
        }
    }

    std::string line;
    for (size_t row = 0; row < lines.size(); ++row) {
        appendCell(line, lines[row]);
        for (const auto& column : cells)
            appendCell(line, column[row]);
        writeLine(stream, line);
    }
}

} // namespace

void exportCsv(ko::TStream& stream, const std::vector<TLuxDataset*>& datasets, const std::string& name,
               const TParameters& parameters)
{
    std::vector<Entry> rows;
    std::vector<Entry> curves;
    int position = 0;
    for (size_t i = 0; i < datasets.size(); ++i) {
        TLuxDataset* d = datasets[i];
        if (d->isEmpty() || (parameters.selectOnly && static_cast<int>(i) != parameters.selectedIndex))
            continue;
        ++position;
        if (!parameters.typeNames.contains(d->typeName()))
            continue;
        (d->findItem<TPData>() ? curves : rows).push_back({d, position});
    }
    if (position == 0)
        return;
    writeRows(stream, rows, name, parameters);
    writeCurves(stream, curves, parameters);
}

} // namespace verdolux
