#include "ui/StringGrid.h"

#include "ui/Text.h"

#include <QApplication>
#include <QHeaderView>

namespace ui {

StringGridModel::StringGridModel(TextFn text, QObject* parent) : QAbstractTableModel(parent), text_(std::move(text)) {}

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
    connect(&delayedEdit_, &QTimer::timeout, this, [this] {
        if (pendingEdit_.isValid() && pendingEdit_ == currentIndex())
            QTableView::edit(pendingEdit_, AllEditTriggers, nullptr);
    });
}

void StringGrid::setRowCount(int rows) { model_->setShape(rows, model_->columnCount()); }

void StringGrid::setColumnCount(int columns) { model_->setShape(model_->rowCount(), columns); }

void StringGrid::setDataColumnWidth(int width)
{
    QHeaderView* header = horizontalHeader();
    const int first = header->count() > 0 ? header->sectionSize(0) : header->defaultSectionSize();
    header->setDefaultSectionSize(width);
    if (header->count() > 0)
        header->resizeSection(0, first);
}

void StringGrid::setCurrentCell(int row, int column)
{
    selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::ClearAndSelect);
}

QString StringGrid::text(int row, int column) const { return model_->index(row, column).data().toString(); }

void StringGrid::cancelDelayedEdit() { delayedEdit_.stop(); }

bool StringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked) {
        if (!(editTriggers() & SelectedClicked) || !(model_->flags(index) & Qt::ItemIsEditable))
            return false;
        pendingEdit_ = index;
        delayedEdit_.start(QApplication::doubleClickInterval());
        return true;
    }
    delayedEdit_.stop();
    return QTableView::edit(index, trigger, event);
}

} // namespace ui
