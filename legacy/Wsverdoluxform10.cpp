/*
 * Shows one measurement record as a grid with one column per value, a notes page and chart tabs
 * for the values that have curves. The value list parses the record and calls back: onCommit adds
 * a grid column, drawCurve only queues the curve, and the charts are built once parsing has ended.
 * Grid column c stands for values[c - 1], and column 0 holds the captions; painting, editing,
 * dragging and export all rely on this shift. Mouse and resize events arrive through eventFilter,
 * while painting and editing arrive through the delegate. Edits go straight into the list or its
 * record, which saving then writes out.
 */
#include "legacy/Wsverdoluxform10.h"

#include "app/Frgraf.h"
#include "app/Wsgeneral.h"
#include "dataset/Kojson.h"
#include "device/Kovlrecord.h"
#include "legacy/Koexport10.h"
#include "legacy/Kovaluelist.h"
#include "legacy/Wsexport10.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "ui/ChartView.h"
#include "ui/Guard.h"
#include "ui/Prompts.h"
#include "ui/QtCanvas.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace verdolux {

// A chart series as the older protocol measurement fills it.
class TChartCurve : public TCurveSeries {
public:
    explicit TChartCurve(ui::ChartSeries* series) : series_(series) {}
    // The colour argument is ignored because the chart series already has its own, which
    // seriesColor reports.
    void addXY(double x, double y, ko::TColor) override
    {
        series_->addXY(x, y);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }
    double minY() const override { return minY_; }
    double maxY() const override { return maxY_; }
    ko::TColor seriesColor() const override { return series_->color(); }

private:
    // Not owned. drawCurve moves the owning pointer on to the chart frame, which leaves the object
    // at the same address.
    ui::ChartSeries* series_;
    // Both limits start at 0, so the reported range always includes 0: points at 3 and 7 give 0 to
    // 7.
    double minY_ = 0, maxY_ = 0;
};

namespace {

constexpr ko::TColor clBtnFace = 0xF0F0F0;
constexpr ko::TColor clWindow = 0xFFFFFF;

// measured with the font as it is, drawn at size 8
void drawCentred(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text)
{
    const ko::TPoint at = ko::centerRect(rect, canvas.textWidth(text), canvas.textHeight(text));
    canvas.setFontSize(8);
    canvas.textRect(rect, at.X, at.Y, text);
}

// Every cell goes to the window, inside the grid's guard; only description cells get an editor.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TVerdoluxForm10a* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // An exception must not leave paint, since Qt's event code does not expect one and the
        // painter would miss its restore.
        try {
            painter->setPen(Qt::black);
            ui::QtCanvas canvas(*painter);
            const QRect& r = option.rect;
            // Right and bottom are passed as exclusive edges; QRect::right() and bottom() would
            // each be one pixel less.
            form_->GridDrawCell(canvas, index.column(), index.row(),
                                {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                                option.state & QStyle::State_HasFocus);
        } catch (const std::exception& e) {
            ko::logPrint("TVerdoluxForm10a::GridDrawCell -> %s\n", e.what());
        }
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Returning no editor keeps the cell read-only. Column 0 is refused even in the
        // description row because it holds the caption.
        if (index.row() != form_->rowDescription || index.column() < 1)
            return nullptr;
        auto* editor = new QLineEdit(parent);
        const int column = index.column();
        // textEdited fires for the user's typing but not for setText, so filling the editor in
        // setEditorData does not write the text back. The column is captured here, so the edit
        // stays tied to the cell the editor was opened for.
        connect(editor, &QLineEdit::textEdited, form_, [form = form_, column](const QString& text) {
            ui::guard([&] { form->GridSetEditText(column, form->rowDescription, ui::fromQString(text)); });
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        ui::guard([&] {
            static_cast<QLineEdit*>(editor)->setText(
                ui::toQString(form_->GridGetEditText(index.column(), index.row())));
        });
    }

    // the text was stored with every change
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    TVerdoluxForm10a* form_;
};

} // namespace

TVerdoluxForm10a::TVerdoluxForm10a(QWidget* owner, TVerdoluxRecord10a* record) : TDataForm(owner)
{
    setObjectName("VerdoluxForm10a");
    setWindowTitle("VerdoluxForm");
    // Decided before the grid is built, because the row numbers, the row count and the captions
    // below depend on it.
    gpsVisible = fmGeneral && fmGeneral->isGPSVisible();
    if (gpsVisible) {
        rowID = 3;
        rowValue = 4;
        rowDescription = 5;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setTabPosition(QTabWidget::South);
    layout->addWidget(PageControl);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    auto* dataLayout = new QVBoxLayout(TabSheet1);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableWidget(TabSheet1);
    Grid->setObjectName("Grid");
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    // Without a minimum of 0 the header would not let TabSheet1Resize shrink the value row to
    // nothing in a low window.
    Grid->verticalHeader()->setMinimumSectionSize(0);
    Grid->verticalHeader()->setDefaultSectionSize(24);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts switched off; GridMouseDown switches it on while the current cell is in the
    // description row.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setItemDelegate(new GridDelegate(this));
    Grid->viewport()->setCursor(Qt::PointingHandCursor);
    // A scroll area's mouse events go to its viewport, so the filter has to sit there and not on
    // the table itself.
    Grid->viewport()->installEventFilter(this);
    Grid->setRowCount(gpsVisible ? 6 : 5);
    Grid->setColumnCount(2);
    if (gpsVisible) {
        Grid->setRowHeight(rowGPS, 40);
        Grid->setItem(rowGPS, 0, new QTableWidgetItem("GPS"));
    }
    Grid->setItem(rowIndex, 0, new QTableWidgetItem("Index"));
    Grid->setItem(rowTime, 0, new QTableWidgetItem("Time"));
    Grid->setItem(rowID, 0, new QTableWidgetItem("ID"));
    Grid->setItem(rowValue, 0, new QTableWidgetItem("Value"));
    Grid->setItem(rowDescription, 0, new QTableWidgetItem("Description"));
    dataLayout->addWidget(Grid);
    TabSheet1->installEventFilter(this);
    PageControl->addTab(TabSheet1, "Data");

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    auto* notesLayout = new QVBoxLayout(TabSheet2);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    Notes = new QPlainTextEdit(TabSheet2);
    Notes->setObjectName("Notes");
    notesLayout->addWidget(Notes);
    PageControl->addTab(TabSheet2, "Notes");

    // Both callbacks must be set before parse, which makes the list call them for the values it
    // reads.
    list = std::make_unique<TValueList10a>(record);
    list->onCommit = [this](TAnyValue& value) { addColumn(value); };
    // Only queues the curve. parse and addData draw the queue after the list has finished, so a
    // failed parse leaves no chart tabs behind.
    list->drawCurve = [this](TMeasureValue& value, const std::string& caption) {
        curves_.push_back({&value, caption});
    };
    parse(*record);

    PageControl->setCurrentIndex(0);
    Notes->setPlainText(ui::toQString(record->note));
    // Connected after the note was put into the editor, so loading it does not count as an edit by
    // the user.
    connect(Notes, &QPlainTextEdit::textChanged, this, [this] { ui::guard([&] { NotesExit(); }); });
    TabSheet1Resize();
}

TVerdoluxForm10a::~TVerdoluxForm10a()
{
    // the grid paints values: it goes before them, without calling back here on its way
    Grid->viewport()->removeEventFilter(this);
    TabSheet1->removeEventFilter(this);
    // Left to the QWidget base destructor, the pages would be deleted only after the members, the
    // value list among them, were already gone.
    delete PageControl;
}

const std::vector<TAnyValue*>& TVerdoluxForm10a::values() const { return list->values; }

TVlData* TVerdoluxForm10a::getData() { return list->record.get(); }

// Fills the grid through the list's callbacks, then draws the queued curves. On failure the queue
// is dropped, the columns are cut to the values the list holds, and the exception goes on to the
// caller.
void TVerdoluxForm10a::parse(TVerdoluxRecord10a& source)
{
    curves_.clear();
    try {
        list->parseRecord(source);
    } catch (...) {
        curves_.clear();
        setColumnCount();
        throw;
    }
    setColumnCount();
    // The queue is emptied before drawing, so the next addData starts with a clear one.
    std::vector<Curve> curves = std::move(curves_);
    curves_.clear();
    // Each curve has its own guard, so one chart that fails does not keep the others from being
    // drawn.
    for (const Curve& curve : curves)
        ui::guard([&] { drawCurve(*curve.value, curve.caption); });
}

// ---- grid

void TVerdoluxForm10a::setColumnCount() { Grid->setColumnCount(std::max(2, static_cast<int>(list->values.size()) + 1)); }

void TVerdoluxForm10a::addColumn(TAnyValue& value)
{
    // Column n shows values[n - 1], so the list's size is the column of its newest value: with
    // three values that is column 3. The lower bound of 1 keeps the caption column from being
    // overwritten.
    const int n = std::max(1, static_cast<int>(list->values.size()));
    // Grows by half as much again, so a long record does not resize the table for each value: at n
    // = 10 with ten columns it goes to 16. setColumnCount removes the spare ones afterwards.
    if (n >= Grid->columnCount())
        Grid->setColumnCount(n + 1 + n / 2);
    Grid->setColumnWidth(n, 120);
    Grid->setItem(rowIndex, n, new QTableWidgetItem(QString::number(n)));
    Grid->setItem(rowTime, n, new QTableWidgetItem(ui::toQString(value.timeText())));
    if (gpsVisible)
        Grid->setItem(rowGPS, n, new QTableWidgetItem(ui::toQString(value.gps)));
    Grid->setItem(rowID, n, new QTableWidgetItem(ui::toQString(value.name())));
}

// Returns null for the caption column, for column -1 (no current cell) and for spare columns
// beyond the last value.
TAnyValue* TVerdoluxForm10a::valueAt(int column) const
{
    const int i = column - 1;
    return i >= 0 && i < static_cast<int>(list->values.size()) ? list->values[static_cast<size_t>(i)] : nullptr;
}

// Null both when the current column has no value and when its value is not a measurement, so
// callers need a single test.
TMeasureValue* TVerdoluxForm10a::currentMeasure() const
{
    return dynamic_cast<TMeasureValue*>(valueAt(Grid->currentColumn()));
}

// Index and time are drawn from the text of the table items. The other rows are drawn from the
// value itself, so a change to a value shows after a plain repaint, without touching the items.
void TVerdoluxForm10a::GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused)
{
    const QTableWidgetItem* item = Grid->item(row, column);
    const std::string text = item ? ui::fromQString(item->text()) : std::string();
    if (column == 0) {
        canvas.setBrushColor(clBtnFace);
        canvas.fillRect({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1});
        drawCentred(canvas, rect, text);
        return;
    }
    canvas.setBrushColor(clWindow);
    if (row == rowIndex || row == rowTime) {
        drawCentred(canvas, rect, text);
        return;
    }
    TAnyValue* value = valueAt(column);
    if (!value)
        return;
    if (gpsVisible && row == rowGPS) {
        // The text before the first line break goes into the upper half and the rest into the
        // lower. Without a break, cut is npos, the whole text goes into the upper half and the
        // lower one stays blank.
        const size_t cut = value->gps.find('\n');
        const int middle = rect.Top + (rect.Bottom - rect.Top) / 2;
        drawCentred(canvas, {rect.Left, rect.Top, rect.Right, middle}, value->gps.substr(0, cut));
        if (cut != std::string::npos)
            drawCentred(canvas, {rect.Left, middle, rect.Right, rect.Bottom}, value->gps.substr(cut + 1));
    } else if (row == rowID) {
        drawCentred(canvas, rect, value->name());
    } else if (row == rowValue) {
        try {
            value->paint(&canvas, rect.Left, rect.Top, rect.Right, rect.Bottom);
        } catch (const std::exception& e) {
            canvas.setBrushColor(clWindow);
            canvas.textRect(rect, rect.Left + 2, rect.Top + 2, "Paint error");
            // Painting repeats with every refresh, so a value's failure is logged only the first
            // time; the insert reports whether the value was new to the set.
            if (paintFailures_.insert(value).second)
                ko::logPrint("TVerdoluxForm10a::GridDrawCell -> %s\n", e.what());
        }
        // The plot is framed for the whole current column, even when the focus is in another of
        // its rows.
        if (focused || column == Grid->currentColumn())
            canvas.drawFocusRect(rect);
    } else if (row == rowDescription) {
        drawCentred(canvas, rect, value->description);
        if (focused)
            canvas.drawFocusRect(rect);
    }
}

// Gives the value row whatever height the other rows leave, with 20 pixels spare. With four rows
// of 24 and a viewport 500 high, rest is 116 and the value row gets 384; a GPS row of 40 brings
// that to 344.
void TVerdoluxForm10a::TabSheet1Resize()
{
    int rest = Grid->rowHeight(rowIndex) + Grid->rowHeight(rowTime) + Grid->rowHeight(rowID) +
               Grid->rowHeight(rowDescription) + 20;
    if (gpsVisible)
        rest += Grid->rowHeight(rowGPS);
    Grid->setRowHeight(rowValue, std::max(0, Grid->viewport()->height() - rest));
    Grid->viewport()->update();
}

std::string TVerdoluxForm10a::GridGetEditText(int column, int row) const
{
    return row == rowDescription && valueAt(column) ? list->descriptionAt(column - 1) : std::string();
}

// Called for each keystroke, so the list is up to date before the editor closes. If the value has
// a chart, its legend box takes the same text; for a value that is no measurement the cast gives
// null, which is not a key in legends_.
void TVerdoluxForm10a::GridSetEditText(int column, int row, const std::string& text)
{
    TAnyValue* value = valueAt(column);
    if (row != rowDescription || !value)
        return;
    list->setDescriptionAt(column - 1, text);
    if (auto it = legends_.find(dynamic_cast<TMeasureValue*>(value)); it != legends_.end())
        it->second->setText(ui::toQString(text));
}

void TVerdoluxForm10a::GridMouseDown(Qt::MouseButton, int x, int y)
{
    // the press moves the current cell first, as the old grid did
    const QModelIndex at = Grid->indexAt(QPoint(x, y));
    if (at.isValid())
        Grid->setCurrentCell(at.row(), at.column());
    // Chosen after the current cell has moved, because it depends on the new row. The filter runs
    // before the table handles the same press, so the table already sees the new triggers.
    Grid->setEditTriggers(Grid->currentRow() == rowDescription
                              ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed
                              : QAbstractItemView::NoEditTriggers);
    Grid->viewport()->update();
    // Keeps the press point and the shift reached so far as the base for GridMouseMove. Other
    // columns start no drag.
    if (currentMeasure()) {
        dragX = x;
        dragY = y;
        dragOffset = dragShift;
        dragging = true;
    }
}

void TVerdoluxForm10a::GridMouseMove(Qt::MouseButtons buttons, int, int y)
{
    if (!(buttons & Qt::LeftButton) || !dragging || !currentMeasure())
        return;
    // Moving up raises the shift and moving down lowers it, never below 0. With an offset of 10
    // and a press at y 200, y 170 gives 40, and y 230 gives -20, which becomes 0.
    dragShift = std::max(0, dragOffset + dragY - y);
    Grid->viewport()->update();
}

void TVerdoluxForm10a::GridMouseUp(int x, int y)
{
    if (!currentMeasure())
        return;
    dragX = x;
    dragY = y;
    // The shift reached becomes the base, so the next drag goes on from there instead of jumping
    // back.
    dragOffset = dragShift;
    dragging = false;
}

void TVerdoluxForm10a::GridDblClick()
{
    // graphTab is set by drawCurve, so a measurement without a chart does nothing here. It is held
    // as a pointer to const, while the tab widget needs a plain one.
    if (TMeasureValue* value = currentMeasure(); value && value->graphTab)
        PageControl->setCurrentWidget(const_cast<QWidget*>(static_cast<const QWidget*>(value->graphTab)));
}

void TVerdoluxForm10a::NotesExit() { list->record->note = ui::fromQString(Notes->toPlainText()); }

bool TVerdoluxForm10a::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TabSheet1 && event->type() == QEvent::Resize) {
        ui::guard([&] { TabSheet1Resize(); });
    } else if (watched == Grid->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonDblClick) {
            ui::guard([&] { GridDblClick(); });
            // The double click is consumed, so the table does not act on it as well; presses,
            // moves and releases go on to the table after the handlers.
            return true;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int x = static_cast<int>(mouse->position().x()), y = static_cast<int>(mouse->position().y());
            ui::guard([&] {
                if (type == QEvent::MouseButtonPress)
                    GridMouseDown(mouse->button(), x, y);
                else if (type == QEvent::MouseMove)
                    GridMouseMove(mouse->buttons(), x, y);
                else
                    GridMouseUp(x, y);
            });
        }
    }
    return TDataForm::eventFilter(watched, event);
}

// ---- charts

void TVerdoluxForm10a::drawCurve(TMeasureValue& value, const std::string& caption)
{
    const bool isOJIP = value.name().find("OJIP") != std::string::npos;
    // In single-graph mode the first curve still creates a tab, and later ones join the frame made
    // last. Otherwise each curve gets its own tab.
    if (fmGeneral && fmGeneral->isSingleGraph() && graphFrame_) {
        value.graphTab = graphTab_;
    } else {
        auto* sheet = new QWidget;
        // The count is taken before the tab is added and leaves out the data and notes pages, so
        // the first chart is GraphSheet0.
        sheet->setObjectName(QString("GraphSheet%1").arg(PageControl->count() - 2));
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        auto* frame = new TFrameGraf(sheet);
        sheetLayout->addWidget(frame);
        PageControl->addTab(sheet, ui::toQString("Graph:" + value.timeText()));
        // The way back from GridDblClick: a double click on the chart returns to the data page.
        connect(frame->chart(), &ui::ChartView::doubleClicked, this,
                [this] { ui::guard([&] { PageControl->setCurrentIndex(0); }); });
        value.graphTab = sheet;
        graphFrame_ = frame;
        graphTab_ = sheet;
    }
    auto series = std::make_unique<ui::ChartSeries>(graphFrame_->nextColor());
    // The wrapper takes the raw pointer while the series is still held here; after the move below,
    // series is empty.
    auto curve = std::make_unique<TChartCurve>(series.get());
    std::string unit;
    value.fillSeries(curve.get(), series->color(), unit);
    legends_[&value] = graphFrame_->attachSeries(std::move(series), caption);
    // Set anew for each curve, so in a shared frame the logarithmic box and the axis title follow
    // the curve drawn last.
    graphFrame_->logarithmicBox()->setChecked(isOJIP);
    graphFrame_->chart()->setBottomTitle(unit);
    // The value gets a bare pointer; series_ owns the wrapper and must keep it as long as the
    // value may use it.
    value.series = curve.get();
    series_.push_back(std::move(curve));
}

QCheckBox* TVerdoluxForm10a::legendBox(const TMeasureValue* value) const
{
    auto it = legends_.find(value);
    return it == legends_.end() ? nullptr : it->second;
}

// ---- document operations

bool TVerdoluxForm10a::isModified() { return list->record->modified; }

void TVerdoluxForm10a::saveToFile(const std::string& path)
{
    list->record->saveTo(path.c_str());
    // Cleared only after saveTo has returned, so an exception there leaves the record marked as
    // modified.
    list->record->modified = false;
}

void TVerdoluxForm10a::exportData()
{
    TfmExport10 dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog knows nothing of the GPS column, so its bit is added from this window's own
    // setting.
    writeExport(dialog.fileName(), dialog.whatIndex(), dialog.optionMask() | (gpsVisible ? kGpsColumn : 0));
}

void TVerdoluxForm10a::writeExport(const std::string& fileName, int what, int options)
{
    // Takes care of -1, which the dialog gives when no kind is chosen; the valid kinds are the
    // button ids 0 to 11.
    if (what < 0 || what > 11)
        return;
    ko::TMStream buffer;
    // The export is built in memory before the file is touched, so an exception while formatting
    // leaves an existing file as it was. The current column is passed as an index into values, and
    // is negative when the caption column or no cell is current.
    export10::writeExport(buffer, what, options, list->values, Grid->currentColumn() - 1,
                          ui::fromQString(windowTitle()));
    std::string error;
    if (!ko::platform::writeFileAtomic(fileName, std::string_view(buffer.data, static_cast<size_t>(buffer.size())),
                                       &error))
        ko::logError("TFStream::open -> Cannot open file '%s'", fileName.c_str());
}

std::string TVerdoluxForm10a::exportJSON()
{
    // One JSON object serves the array and its elements, so whatever state it holds is shared by
    // the whole text.
    JSON json;
    std::string text = json.beginArray();
    for (size_t i = 0; i < list->values.size(); ++i) {
        if (i > 0)
            text += JSON::separator();
        text += list->values[i]->toJson(json);
    }
    return text + json.endArray();
}

// Appends the values of a newly read record of the same generation. The cast gives null for a null
// pointer or another record type, which ends in the same error message as data the list refuses.
bool TVerdoluxForm10a::addData(TVlData* other)
{
    auto* source = dynamic_cast<TVerdoluxRecord10a*>(other);
    bool ok = false;
    if (source) {
        curves_.clear();
        ok = list->addData(*source);
    } else {
        ko::logPrint("Error -> TVerdoluxForm10a::addData parseData\n");
    }
    // Needed on failure too, because addColumn may have left spare columns.
    setColumnCount();
    std::vector<Curve> curves = std::move(curves_);
    curves_.clear();
    // The queued curves are discarded with the local vector, so refused data adds no chart.
    if (!ok) {
        ui::prompts().message(ui::MsgKind::Error, "Data from device is wrong", ui::ButtonsOk);
        return false;
    }
    for (const Curve& curve : curves)
        ui::guard([&] { drawCurve(*curve.value, curve.caption); });
    Grid->viewport()->update();
    return true;
}

bool TVerdoluxForm10a::attachGPS(TGPSData* track)
{
    if (!list->attachGPS(*track))
        return false;
    // A repaint is enough, since GridDrawCell takes the GPS text from the values and not from the
    // table items.
    Grid->viewport()->update();
    return true;
}

} // namespace verdolux
