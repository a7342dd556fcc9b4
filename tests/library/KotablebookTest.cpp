/*
 * Checks how a table grows to fit the cells set in it and how it is written out, and how a book
 * finds, creates and writes its tables. The output goes to a memory stream and is compared with
 * exact strings: a tab ends each cell, the last one too, and a newline ends each row.
 */
#include "library/Kotablebook.h"

#include <gtest/gtest.h>

namespace {

std::string written(const ko::TTable& table)
{
    ko::TMStream s;
    table.write(s);
    return std::string(s.data, s.size());
}

TEST(TTable, GrowsOnDemandAndWritesTabSeparatedLines)
{
    ko::TTable fresh;
    EXPECT_EQ(fresh.rows(), 1);
    EXPECT_EQ(fresh.columns(), 1);
    EXPECT_EQ(written(fresh), "\t\n");

    ko::TTable t;
    // Setting row 2, column 1 makes the table 3 by 2, since indexes start at 0; the cells not set
    // are written empty.
    t.setText(2, 1, "x");
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.columns(), 2);
    EXPECT_EQ(written(t), "\t\t\n\t\t\n\tx\t\n");

    t.setInt(0, 0, -12);
    t.setText(2, 1, "y%s"); // cell text is never a format
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.columns(), 2);
    EXPECT_EQ(written(t), "-12\t\t\n\t\t\n\ty%s\t\n");

    t.grow(0, 3); // a new column reaches every row
    EXPECT_EQ(written(t), "-12\t\t\t\t\n\t\t\t\t\n\ty%s\t\t\t\n");
    t.setText(-1, 0, "ignored");
    EXPECT_EQ(t.rows(), 3);

    ko::TTable any;
    any.setText(0, 3, "c"); // cells set in any column order
    any.setText(0, 1, "a");
    any.setText(0, 2, "b");
    any.setText(0, 1, "A");
    EXPECT_EQ(written(any), "\tA\tb\tc\t\n");
}

TEST(TTableBook, FindsCreatesAndWritesInCreationOrder)
{
    ko::TTableBook book;
    EXPECT_EQ(book.count(), 0);
    // The first lookup by name creates the table, later ones return the same pointer.
    ko::TTable* b = book.table(std::string("B"));
    ko::TTable* a = book.table(std::string("A"));
    EXPECT_EQ(book.table(std::string("B")), b);
    EXPECT_EQ(book.count(), 2);
    EXPECT_EQ(book.table(0), b);
    EXPECT_EQ(book.table(1), a);

    b->setText(0, 0, "b");
    a->setText(0, 1, "a");
    ko::TMStream s;
    book.write(s);
    EXPECT_EQ(std::string(s.data, s.size()), "b\t\n\ta\t\n");

    // With two tables, 2 is the first index past the end.
    for (int index : {2, -1}) {
        try {
            book.table(index);
            ADD_FAILURE() << index;
        } catch (const ko::Exception& e) {
            EXPECT_STREQ(e.what(), "TTableBook::table -> index out of range");
        }
    }
}

} // namespace
