#include "library/Kotablebook.h"

#include "library/Kolog.h"
#include "library/Komath.h"

namespace ko {

TTable::TTable() : cells_(1, std::vector<std::string>(1)) {}

int TTable::rows() const
{
    return static_cast<int>(cells_.size());
}

int TTable::columns() const
{
    return static_cast<int>(cells_.front().size());
}

void TTable::grow(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    if (row >= rows())
        cells_.resize(static_cast<std::size_t>(row) + 1, std::vector<std::string>(cells_.front().size()));
    if (column >= columns())
        for (auto& cells : cells_)
            cells.resize(static_cast<std::size_t>(column) + 1);
}

void TTable::setText(int row, int column, std::string text)
{
    if (row < 0 || column < 0)
        return;
    grow(row, column);
    cells_[row][column] = std::move(text);
}

void TTable::setInt(int row, int column, int value)
{
    setText(row, column, intToString(value));
}

void TTable::write(TStream& stream) const
{
    for (const auto& cells : cells_) {
        for (const auto& cell : cells)
            writeFormat(stream, "%s\t", cell.c_str());
        writeFormat(stream, "\n");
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
