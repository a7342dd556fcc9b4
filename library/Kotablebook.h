// Grids of text cells written as tab-separated lines, and a book of such grids found by name.
#pragma once

#include "library/Kobase.h"
#include "library/Kostream.h"

#include <map>
#include <string>
#include <vector>

namespace ko {

class TTable : public virtual TBase {
public:
    TTable();
    ~TTable() override = default;

    int rows() const;
    int columns() const;
    // makes the cell exist; both counted from 0
    void grow(int row, int column);
    void setText(int row, int column, std::string text);
    void setInt(int row, int column, int value);
    // every row as wide as the widest: its cells, each followed by a TAB, then a line feed
    void write(TStream& stream) const;

private:
    // Only the cells that were set are stored, per column in row order, so a wide table of few texts
    // stays small; a column filled from top to bottom is appended to in place, close in memory.
    using Cell = std::pair<int, std::string>;
    std::vector<std::vector<Cell>> columns_;
    int rows_ = 1;
};

class TTableBook : public virtual TBase {
public:
    TTableBook() = default;
    TTableBook(const TTableBook&) = delete;
    TTableBook& operator=(const TTableBook&) = delete;
    ~TTableBook() override = default;

    // the table of that name, created on first use
    TTable* table(const std::string& name);
    // the table created index-th; raises "TTableBook::table -> index out of range"
    TTable* table(int index);
    int count() const;
    void write(TStream& stream) const;

private:
    std::map<std::string, TTable*> names_;
    std::vector<Ref<TTable>> tables_; // creation order; the book holds the only reference
};

} // namespace ko
