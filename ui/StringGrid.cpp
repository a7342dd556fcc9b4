/*
 * Serves cell texts from a callback through a table model and shows them in a table view whose
 * first columns and rows can stay in place. The fixed cells are drawn by up to three further views
 * laid over the viewport's edges, which share the grid's model and delegate. They copy the grid's
 * section sizes when made; from then on copySection passes resizes on and placeFixedBands keeps
 * them in position. A click on a selected cell opens its editor through a timer, which other edit
 * requests and cancelDelayedEdit stop.
 */
#include "ui/StringGrid.h"

#include "ui/Text.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace ui {

namespace {

// Paints with the delegate the grid has at the time, so that a band follows a delegate set later.
class GridDelegate : public QAbstractItemDelegate {
public:
    GridDelegate(const QAbstractItemView* grid, QObject* parent) : QAbstractItemDelegate(parent), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        grid_->itemDelegate()->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return grid_->itemDelegate()->sizeHint(option, index);
    }

private:
    const QAbstractItemView* grid_;
};

} // namespace

// A view of the grid's cells over one edge of its viewport: the same model, sizes and scroll position
// along that edge, never scrolled across it, and no selection, focus or editor of its own.
class StringGrid::FixedBand : public QTableView {
public:
    // alongColumns: the band scrolls with the grid's columns (the fixed rows); alongRows: with its rows
    FixedBand(StringGrid* grid, bool alongColumns, bool alongRows) : QTableView(grid), grid_(grid)
    {
        setModel(grid->model());
        setItemDelegate(new GridDelegate(grid, this));
        setFocusPolicy(Qt::NoFocus);
        setSelectionMode(NoSelection);
        setEditTriggers(NoEditTriggers);
        setAutoScroll(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        setShowGrid(grid->showGrid());
        setGridStyle(grid->gridStyle());
        QPalette face;
        face.setBrush(QPalette::Base, grid->palette().button());
        setPalette(face);
        // The hidden headers still hold the section sizes. The minimum is copied first, as a
        // larger one of the band's own would clamp the sizes set after it; then only sections off
        // the default need a call of their own.
        for (auto [own, grids] : {std::pair{horizontalHeader(), grid->horizontalHeader()},
                                  std::pair{verticalHeader(), grid->verticalHeader()}}) {
            own->hide();
            own->setMinimumSectionSize(grids->minimumSectionSize());
            own->setDefaultSectionSize(grids->defaultSectionSize());
            for (int section = 0; section < grids->count(); ++section)
                if (grids->sectionSize(section) != grids->defaultSectionSize())
                    own->resizeSection(section, grids->sectionSize(section));
        }
        viewport()->installEventFilter(this);
        if (alongColumns)
            follow(horizontalScrollBar(), grid->horizontalScrollBar());
        if (alongRows)
            follow(verticalScrollBar(), grid->verticalScrollBar());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != viewport())
            return false;
        switch (event->type()) {
        // The wheel scrolls the grid, and the band follows through its scroll bar. The mouse
        // events below end here, while painting and the rest pass through.
        case QEvent::Wheel: QCoreApplication::sendEvent(grid_->viewport(), event); return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: return true;
        default: return false;
        }
    }

private:
    // setValue is clamped to the bar's own range, which may lag behind the grid's. With the grid
    // at 500 and this range ending at 300, the bar stops at 300 and moves to 500 once its range
    // has grown.
    void follow(QScrollBar* own, const QScrollBar* grids)
    {
        connect(grids, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
        // a range that changes after the grid's takes the grid's position again
        connect(own, &QScrollBar::rangeChanged, own, [own, grids] { own->setValue(grids->value()); });
    }

    StringGrid* grid_;
};

StringGridModel::StringGridModel(TextFn text, QObject* parent) : QAbstractTableModel(parent), text_(std::move(text)) {}

// The last index given to Qt is inclusive, and the count changes between begin and end: growing
// from 3 to 5 rows inserts 3 to 4, shrinking back removes 3 to 4. An unchanged count signals
// nothing; a negative one becomes 0.
void StringGridModel::setShape(int rows, int columns)
{
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    if (columns > columns_) {
        beginInsertColumns({}, columns_, columns - 1);
        columns_ = columns;
        endInsertColumns();
    } else if (columns < columns_) {
        beginRemoveColumns({}, columns, columns_ - 1);
        columns_ = columns;
        endRemoveColumns();
    }
}

int StringGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int StringGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant StringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The callback takes the column first, the reverse of the model's order.
    return toQString(text_(index.column(), index.row()));
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

StringGrid::StringGrid(StringGridModel::TextFn text, QWidget* parent)
    : QTableView(parent), model_(new StringGridModel(std::move(text), this))
{
    setModel(model_);
    delayedEdit_.setSingleShot(true);
    // The persistent index follows its cell when rows or columns change and turns invalid when the
    // cell is removed, so a timeout after that, or after the current cell has moved, opens
    // nothing.
    connect(&delayedEdit_, &QTimer::timeout, this, [this] {
        if (pendingEdit_.isValid() && pendingEdit_ == currentIndex())
            QTableView::edit(pendingEdit_, AllEditTriggers, nullptr);
    });
}

void StringGrid::setRowCount(int rows) { model_->setShape(rows, model_->columnCount()); }

void StringGrid::setColumnCount(int columns) { model_->setShape(model_->rowCount(), columns); }

// Setting the default size also resizes existing sections, so the first one's width is read before
// and put back after: 120, 64, 64 with a width of 80 becomes 120, 80, 80. The bands are null until
// setFixedCells makes them.
void StringGrid::setDataColumnWidth(int width)
{
    for (QTableView* view : {static_cast<QTableView*>(this), static_cast<QTableView*>(fixedLeft_),
                             static_cast<QTableView*>(fixedTop_), static_cast<QTableView*>(fixedCorner_)}) {
        if (!view)
            continue;
        QHeaderView* header = view->horizontalHeader();
        const int first = header->count() > 0 ? header->sectionSize(0) : header->defaultSectionSize();
        header->setDefaultSectionSize(width);
        if (header->count() > 0)
            header->resizeSection(0, first);
    }
}

void StringGrid::setCurrentCell(int row, int column)
{
    selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::ClearAndSelect);
}

QString StringGrid::text(int row, int column) const { return model_->index(row, column).data().toString(); }

void StringGrid::cancelDelayedEdit() { delayedEdit_.stop(); }

void StringGrid::setFixedCells(int columns, int rows)
{
    fixedColumns_ = std::max(columns, 0);
    fixedRows_ = std::max(rows, 0);
    if (fixedColumns_ > 0) {
        // scrollTo takes pixel distances off the scroll bar's value, which needs a bar that counts
        // pixels instead of columns.
        setHorizontalScrollMode(ScrollPerPixel);
        fixedLeft_ = new FixedBand(this, false, true);
    }
    if (fixedRows_ > 0) {
        setVerticalScrollMode(ScrollPerPixel);
        fixedTop_ = new FixedBand(this, true, false);
    }
    if (fixedColumns_ > 0 && fixedRows_ > 0)
        fixedCorner_ = new FixedBand(this, false, false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { copySection(Qt::Horizontal, column, size); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { copySection(Qt::Vertical, row, size); });
    placeFixedBands();
}

QSize StringGrid::fixedSize() const
{
    QSize size(0, 0);
    // A grid with fewer columns or rows than are fixed counts just those it has.
    for (int column = 0; column < std::min(fixedColumns_, columnCount()); ++column)
        size.rwidth() += columnWidth(column);
    for (int row = 0; row < std::min(fixedRows_, rowCount()); ++row)
        size.rheight() += rowHeight(row);
    return size;
}

void StringGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    if (!index.isValid())
        return;
    // The base call treats the whole viewport as visible, so the cell may now lie under a band.
    // With fixed columns 100 wide and the cell's left edge at 30, the bar goes back by 70 and the
    // edge lands at 100. Fixed cells are exempt, as the bands show them at any scroll position.
    const QRect cell = visualRect(index);
    const QSize fixed = fixedSize();
    if (index.column() >= fixedColumns_ && cell.left() < fixed.width())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (fixed.width() - cell.left()));
    if (index.row() >= fixedRows_ && cell.top() < fixed.height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (fixed.height() - cell.top()));
}

// A fixed section is resized in all the bands, even one where the corner covers it, because the
// sections after it shift with it. Any other column matters only to the top band, any other row
// only to the left band.
void StringGrid::copySection(Qt::Orientation orientation, int section, int size)
{
    const bool horizontal = orientation == Qt::Horizontal;
    // the left band and the corner hold the fixed columns, the top band and the corner the fixed rows
    const bool fixed = section < (horizontal ? fixedColumns_ : fixedRows_);
    for (FixedBand* band : {fixedLeft_, fixedTop_, fixedCorner_}) {
        if (!band || (!fixed && band != (horizontal ? fixedTop_ : fixedLeft_)))
            continue;
        (horizontal ? band->horizontalHeader() : band->verticalHeader())->resizeSection(section, size);
    }
    if (fixed)
        placeFixedBands();
}

void StringGrid::placeFixedBands()
{
    // The bands are children of the grid, not of its viewport, so they are placed in the grid's
    // coordinates. The left and top bands overlap where they meet, and the corner is raised to
    // cover that spot.
    const QRect area = viewport()->geometry();
    const QSize fixed = fixedSize().boundedTo(area.size());
    if (fixedLeft_)
        fixedLeft_->setGeometry(area.left(), area.top(), fixed.width(), area.height());
    if (fixedTop_)
        fixedTop_->setGeometry(area.left(), area.top(), area.width(), fixed.height());
    if (fixedCorner_) {
        fixedCorner_->setGeometry(QRect(area.topLeft(), fixed));
        fixedCorner_->raise();
    }
}

void StringGrid::updateGeometries()
{
    // The base call may change the viewport's geometry, which the bands are placed by, so it comes
    // first.
    QTableView::updateGeometries();
    placeFixedBands();
}

bool StringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Returning true reports the click as handled although no editor is open yet; another such
    // click restarts the interval for its own cell. An invalid index has no flags and is refused.
    if (trigger == SelectedClicked) {
        if (!(editTriggers() & SelectedClicked) || !(model_->flags(index) & Qt::ItemIsEditable))
            return false;
        pendingEdit_ = index;
        delayedEdit_.start(QApplication::doubleClickInterval());
        return true;
    }
    // Any other request drops the waiting editor, so it cannot open later on top of what this one
    // does.
    delayedEdit_.stop();
    return QTableView::edit(index, trigger, event);
}

} // namespace ui
