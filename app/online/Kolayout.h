// Where equally sized controls go on a tab, and how large the tab's scroll box must be.
#pragma once

#include <cstddef>
#include <vector>

namespace verdolux {

// One arrangement pass: fold maxWidth/maxHeight over the controls, ask windowSize for the box, then
// place once per control. Kinds: 0 grid, 1 single centred column.
class TLayout {
public:
    void addColumn(int x) { columns_.push_back(x); }
    void addRow(int y) { rows_.push_back(y); }
    bool isEmpty() const { return columns_.empty() && rows_.empty(); }

    static int maxWidth(int a, int b) { return a > b ? a : b; }
    static int maxHeight(int a, int b) { return a > b ? a : b; }

    // The grid shape for count cells of the given width; rows is set only when computed, so callers
    // set both outputs to 1 first.
    void grid(int width, int count, int& cols, int& rows) const;
    // The client size of the scroll box, clamped to 200..700 x 115..450.
    void windowSize(int kind, int width, int height, int count, int& w, int& h) const;
    // Builds the cells on the first call, then hands out the next cell; the same arguments on every
    // call of one pass.
    bool place(int kind, int width, int height, int count, int& x, int& y);
    // With reset: back to the first cell, false. Otherwise the cell under the cursor and advance; false
    // when that cell ended a row. Past the last cell x and y are left alone and the result is false.
    bool next(int& x, int& y, bool reset);

private:
    std::vector<int> columns_;
    std::vector<int> rows_;
    std::size_t column_ = 0;
    std::size_t row_ = 0;
};

} // namespace verdolux
