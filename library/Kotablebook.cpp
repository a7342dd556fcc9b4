/*
 * Stores each column as (row, text) pairs in ascending row order and turns them into tab-separated
 * lines. setText keeps that order, and write depends on it to walk all columns with one cursor
 * each. The book owns its tables in creation order, while its name map points to the same objects.
 */
#include "library/Kotablebook.h"

#include "library/Kolog.h"
#include "library/Komath.h"

#include <algorithm>

namespace ko {

// With one row and one column from the start, an untouched table writes a single line holding one
// TAB.
TTable::TTable() : columns_(1) {}

int TTable::rows() const { return rows_; }

int TTable::columns() const { return static_cast<int>(columns_.size()); }

void TTable::grow(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    if (row >= rows_)
        rows_ = row + 1;
    if (column >= columns())
        columns_.resize(static_cast<std::size_t>(column) + 1);
}

void TTable::setText(int row, int column, std::string text)
{
    if (row < 0 || column < 0)
        return;
    grow(row, column);
    std::vector<Cell>& cells = columns_[static_cast<std::size_t>(column)];
    if (cells.empty() && column > 0)
        cells.reserve(columns_[static_cast<std::size_t>(column) - 1].size()); // columns tend to be alike
    if (cells.empty() || cells.back().first < row) {
        cells.emplace_back(row, std::move(text));
        return;
    }
    // The last stored row is at least row here, so at can be dereferenced. With rows 0, 2 and 5
    // stored, row 2 is replaced and row 3 goes in before 5.
    auto at = std::lower_bound(cells.begin(), cells.end(), row, [](const Cell& cell, int r) { return cell.first < r; });
    if (at->first == row)
        at->second = std::move(text);
    else
        cells.emplace(at, row, std::move(text));
}

void TTable::setInt(int row, int column, int value) { setText(row, column, intToString(value)); }

void TTable::write(TStream& stream) const
{
    std::vector<std::size_t> next(columns_.size(), 0); // each column's first cell not written yet
    std::string line;
    for (int row = 0; row < rows_; ++row) {
        line.clear();
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            const std::vector<Cell>& cells = columns_[column];
            // With cells at rows 0 and 5, the cursor rests on the second through rows 1 to 4,
            // which get only their TAB.
            if (next[column] < cells.size() && cells[next[column]].first == row)
                line += cells[next[column]++].second.c_str(); // as the cell's printf text: up to a zero byte
            line += '\t';
        }
        line += '\n';
        // Passed as an argument, so percent signs in a cell are not read as format directives.
        writeFormat(stream, "%s", line.c_str());
    }
}

TTable* TTableBook::table(const std::string& name)
{
    if (auto found = names_.find(name); found != names_.end())
        return found->second;
    tables_.emplace_back(new TTable);
    TTable* table = tables_.back().get();
    names_.emplace(name, table);
    return table;
}

TTable* TTableBook::table(int index)
{
    if (index < 0 || index >= count())
        logError("TTableBook::table -> index out of range");
    return tables_[static_cast<std::size_t>(index)].get();
}

int TTableBook::count() const { return static_cast<int>(tables_.size()); }

void TTableBook::write(TStream& stream) const
{
    for (const auto& table : tables_)
        table->write(stream);
}

} // namespace ko
