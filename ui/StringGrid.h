// The string grid of the document windows: a table model whose texts the window gives when a cell is
// shown, behind a table view with the grid's accessors. No item per cell, so a grid of a million columns
// costs what its headers do (its own, and one for each band of fixed cells).
#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <string>

namespace ui {

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // text of a cell by column and row, asked for only while the cell is shown or read
    using TextFn = std::function<std::string(int column, int row)>;
    StringGridModel(TextFn text, QObject* parent);

    // Columns are added or removed at the end in one step each, so the view keeps its current cell.
    void setShape(int rows, int columns);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TextFn text_;
    int rows_ = 0, columns_ = 0;
};

class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(StringGridModel::TextFn text, QWidget* parent = nullptr);

    int rowCount() const { return model_->rowCount(); }
    int columnCount() const { return model_->columnCount(); }
    void setRowCount(int rows);
    void setColumnCount(int columns);
    // the width of every column but the first, which keeps its own, set once for all
    void setDataColumnWidth(int width);

    void setCurrentCell(int row, int column);
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    // the text of a cell as the window gives it, empty outside the grid
    QString text(int row, int column) const;

    // A double-click took the click: the editor the first click would have opened stays closed.
    void cancelDelayedEdit();

    // The first columns and rows stay in place while the others scroll under them (by the pixel); they
    // are drawn as the grid draws its cells, and a click on them selects nothing. Set once.
    void setFixedCells(int columns, int rows);
    // the width of the fixed columns and the height of the fixed rows
    QSize fixedSize() const;
    // a cell brought into view is not left under the fixed cells
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    // A click on the selected cell opens its editor once the double-click interval has passed; a key
    // typed before then opens it at once, with that key.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void updateGeometries() override;

private:
    class FixedBand;
    void copySection(Qt::Orientation orientation, int section, int size);
    void placeFixedBands();

    StringGridModel* model_;
    int fixedColumns_ = 0, fixedRows_ = 0;
    // over the viewport's left edge, its top edge, and where they meet
    FixedBand* fixedLeft_ = nullptr;
    FixedBand* fixedTop_ = nullptr;
    FixedBand* fixedCorner_ = nullptr;
    QTimer delayedEdit_;
    QPersistentModelIndex pendingEdit_;
};

} // namespace ui
