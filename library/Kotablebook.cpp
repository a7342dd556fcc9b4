#include "library/Kotablebook.h"

#include "library/Kolog.h"
#include "library/Komath.h"

#include <algorithm>

namespace ko {

TTable::TTable() : rows_(1) {}

int TTable::rows() const
{
    return static_cast<int>(rows_.size());
}

int TTable::columns() const
{
    return columns_;
}

void TTable::grow(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    if (row >= rows())
        rows_.resize(static_cast<std::size_t>(row) + 1);
    if (column >= columns_)
        columns_ = column + 1;
}

void TTable::setText(int row, int column, std::string text)
{
    if (row < 0 || column < 0)
        return;
    grow(row, column);
    std::vector<Cell>& cells = rows_[static_cast<std::size_t>(row)];
    if (cells.empty() || cells.back().first < column) {
        cells.emplace_back(column, std::move(text));
        return;
    }
    auto at = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const Cell& cell, int c) { return cell.first < c; });
    if (at->first == column)
        at->second = std::move(text);
    else
        cells.emplace(at, column, std::move(text));
}

void TTable::setInt(int row, int column, int value)
{
    setText(row, column, intToString(value));
}

void TTable::write(TStream& stream) const
{
    std::string line;
    for (const auto& cells : rows_) {
        line.clear();
        int column = 0;
        for (const auto& [at, text] : cells) {
            line.append(static_cast<std::size_t>(at - column), '\t');
            line += text.c_str(); // as the cell's printf text: up to a zero byte
            line += '\t';
            column = at + 1;
        }
        line.append(static_cast<std::size_t>(columns_ - column), '\t');
        line += '\n';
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

int TTableBook::count() const
{
    return static_cast<int>(tables_.size());
}

void TTableBook::write(TStream& stream) const
{
    for (const auto& table : tables_)
        table->write(stream);
}

} // namespace ko
