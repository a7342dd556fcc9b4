/*
 * Places equally sized controls in rows and columns and computes the size of the box around them.
 * The first place call builds the column and row coordinates, and next then walks them row by row,
 * so one object serves one pass with unchanged arguments.
 */
#include "app/online/Kolayout.h"

#include <cstdlib>

namespace verdolux {

namespace {

constexpr int kRowWidth = 500; // the row width the grid aims at
constexpr int kNear = 100;     // how close to it the column count keeps moving

// the smallest c with c * c >= count
int ceilSqrt(int count)
{
    int c = 0;
    while (c * c < count)
        ++c;
    return c;
}

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

void TLayout::grid(int width, int count, int& cols, int& rows) const
{
    if (count < 1) {
        cols = 1;
        return;
    }
    cols = ceilSqrt(count);
    // Growth starts only when the row is already within kNear of the target. Ten cells of width
    // 110 start at 4 columns (440), pass 5 (550) and stop at 6 (660).
    if (cols * width < kRowWidth)
        while (std::abs(cols * width - kRowWidth) < kNear && cols < count)
            ++cols;
    // never below one column: one cell a little wider than a row would otherwise leave none
    if (cols * width > kRowWidth)
        while (std::abs(cols * width - kRowWidth) < kNear && cols > 1)
            --cols;
    if (cols == count) {
        rows = 1;
        return;
    }
    rows = ceilDiv(count, cols);
    if (rows * cols == count)
        return;
    // Drops columns that save no row: those ten cells need two rows with 6 columns and also with
    // 5, so 5 remain.
    while (cols > 1 && ceilDiv(count, cols - 1) == rows)
        --cols;
}

void TLayout::windowSize(int kind, int width, int height, int count, int& w, int& h) const
{
    if (kind == 0) {
        int cols = 1, rows = 1;
        if (count > 1)
            grid(width, count, cols, rows);
        w = cols * width + 20 + 5 * cols;
        h = rows * height + 20 + 5 * rows;
    } else {
        w = width + 20;
        h = count * height + 15 + 5 * count;
    }
    w = clamp(w, 200, 700);
    h = clamp(h, 115, 450);
}

bool TLayout::place(int kind, int width, int height, int count, int& x, int& y)
{
    if (isEmpty()) {
        int cols = 1, rows = count;
        if (kind == 0) {
            rows = 1;
            grid(width, count, cols, rows);
            // The i == 0 test guarantees one column, so columns_ is never empty after building.
            for (int i = 0; i < cols || i == 0; ++i)
                addColumn(10 + i * (width + 10));
        } else {
            addColumn((200 - width) / 2);
        }
        for (int j = 0; j < rows || j == 0; ++j)
            addRow(10 + j * (height + 5));
        next(x, y, true);
    }
    return next(x, y, false);
}

bool TLayout::next(int& x, int& y, bool reset)
{
    if (reset) {
        column_ = row_ = 0;
        return false;
    }
    if (column_ >= columns_.size() || row_ >= rows_.size())
        return false;
    x = columns_[column_];
    y = rows_[row_];
    if (++column_ < columns_.size())
        return true;
    column_ = 0;
    ++row_;
    // False also marks the last cell of a row, with x and y set. A 2 x 2 grid returns true, false,
    // true, false.
    return false;
}

} // namespace verdolux
