/*
 * Presents a record of the older value model as a grid, one column per value, with chart tabs for
 * measurement curves. Parsing only queues curves in curves_ through the list's drawCurve callback;
 * they are drawn after the parse has succeeded and the column count is set, so a failed parse
 * leaves no chart behind. Grid column c stands for list->values[c - 1], an offset that drawing,
 * dragging, descriptions and export rely on. graphFrame_ and graphTab_ remember the newest chart
 * so that single-graph mode can add later curves to it.
 */
#include "app/legacy/Wsverdoluxform10.h"

#include "app/Frgraf.h"
#include "app/Wsgeneral.h"
#include "app/legacy/Wsexport10.h"
#include "document/Kovaluelist.h"
#include "document/Kovlrecord.h"
#include "legacy/Koexport10.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "ui/ChartView.h"
#include "ui/Guard.h"
#include "ui/PageControl.h"
#include "ui/Prompts.h"
#include "ui/StringGrid.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include <algorithm>

namespace verdolux {

// A chart series as the older protocol measurement fills it.
class TChartCurve final : public TCurveSeries {
public:
    explicit TChartCurve(ui::ChartSeries* series) : series_(series) {}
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
    // Not owned: drawCurve hands the series to the chart frame, and moving its unique_ptr leaves
    // this address unchanged.
    ui::ChartSeries* series_;
    // Both bounds start at 0, so the range includes zero: samples 3 and 7 give 0 to 7, not 3 to 7.
    double minY_ = 0, maxY_ = 0;
};

namespace {

constexpr ko::TColor clWindow = 0xFFFFFF;

} // namespace

TVerdoluxForm10a::TVerdoluxForm10a(QWidget* owner, TVerdoluxRecord10a* record)
    : TDocumentForm(owner, "TVerdoluxForm10a", 8)
{
    setObjectName("VerdoluxForm10a");
    setWindowTitle("VerdoluxForm");
    gpsVisible = fmGeneral && fmGeneral->isGPSVisible();
    // The GPS row takes index 2 and pushes ID, value and description down by one. This has to
    // precede setRows, which receives the shifted numbers.
    if (gpsVisible) {
        rowID = 3;
        rowValue = 4;
        rowDescription = 5;
    }
    setRows(gpsVisible ? 6 : 5, rowValue, rowDescription);
    Grid->setColumnCount(2);
    if (gpsVisible)
        Grid->setRowHeight(rowGPS, 40);

    list = std::make_unique<TValueList10a>(record);
    // Must be in place before parse runs. It stores only the value's address, so the list has to
    // keep the value alive until its curve is drawn.
    list->drawCurve = [this](TMeasureValue& value, const std::string& caption) {
        curves_.push_back({&value, caption});
    };
    parse(*record);

    PageControl->setCurrentIndex(0);
    showNotes(record->note);
    TabSheet1Resize();
}

// Pages close in the destructor body, while list, series_ and legends_ still exist; members are
// destroyed only afterwards.
TVerdoluxForm10a::~TVerdoluxForm10a() { closePages(); }

const std::vector<TAnyValue*>& TVerdoluxForm10a::values() const { return list->values; }

TVlData* TVerdoluxForm10a::getData() { return list->record.get(); }

void TVerdoluxForm10a::parse(TVerdoluxRecord10a& source)
{
    curves_.clear();
    try {
        list->parseRecord(source);
    } catch (...) {
        // Curves queued before the failure may point at values the list no longer holds. The grid
        // is matched to what the list has now, then the exception goes on to the caller.
        curves_.clear();
        setColumnCount();
        throw;
    }
    setColumnCount();
    std::vector<Curve> curves = std::move(curves_);
    curves_.clear();
    for (const Curve& curve : curves)
        ui::guard([&] { drawCurve(*curve.value, curve.caption); });
}

// ---- grid

void TVerdoluxForm10a::setColumnCount()
{
    // One column more than there are values, for the labels: three values give four columns. An
    // empty list still gets a blank column 1, for which valueAt returns null.
    Grid->setColumnCount(std::max(2, static_cast<int>(list->values.size()) + 1));
}

std::string TVerdoluxForm10a::cellText(int column, int row) const
{
    if (column == 0) {
        if (row == rowIndex)
            return "Index";
        if (row == rowTime)
            return "Time";
        // rowGPS and the unshifted rowID are both 2, so without the gpsVisible test a grid lacking
        // the GPS row would label its ID row "GPS".
        if (gpsVisible && row == rowGPS)
            return "GPS";
        if (row == rowID)
            return "ID";
        if (row == rowValue)
            return "Value";
        return row == rowDescription ? "Description" : "";
    }
    const TAnyValue* value = valueAt(column);
    if (!value)
        return {};
    if (row == rowIndex)
        return ko::intToString(column);
    if (row == rowTime)
        return value->timeText();
    if (gpsVisible && row == rowGPS)
        return value->gps;
    return row == rowID ? value->name() : std::string();
}

TAnyValue* TVerdoluxForm10a::valueAt(int column) const
{
    const int i = column - 1;
    return i >= 0 && i < static_cast<int>(list->values.size()) ? list->values[static_cast<size_t>(i)] : nullptr;
}

TMeasureValue* TVerdoluxForm10a::currentMeasure() const
{
    // Null for the label column, for a column without a value and for a value of another type,
    // since dynamic_cast passes null through. The mouse handlers use this as their one test.
    return dynamic_cast<TMeasureValue*>(valueAt(Grid->currentColumn()));
}

void TVerdoluxForm10a::GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused)
{
    if (column == 0) {
        drawLabelCell(canvas, rect, cellText(column, row));
        return;
    }
    canvas.setBrushColor(clWindow);
    if (row == rowIndex || row == rowTime) {
        drawCentred(canvas, rect, cellText(column, row));
        return;
    }
    TAnyValue* value = valueAt(column);
    if (!value)
        return;
    if (gpsVisible && row == rowGPS) {
        // The position text is split at its first line break, one part per half of the row.
        // Without a break cut is npos, substr returns the whole text and the lower half stays
        // blank.
        const size_t cut = value->gps.find('\n');
        const int middle = rect.Top + (rect.Bottom - rect.Top) / 2;
        drawCentred(canvas, {rect.Left, rect.Top, rect.Right, middle}, value->gps.substr(0, cut));
        if (cut != std::string::npos)
            drawCentred(canvas, {rect.Left, middle, rect.Right, rect.Bottom}, value->gps.substr(cut + 1));
    } else if (row == rowID) {
        drawCentred(canvas, rect, value->name());
    } else if (row == rowValue) {
        drawValueCell(canvas, column, rect, focused, value,
                      [&] { value->paint(&canvas, rect.Left, rect.Top, rect.Right, rect.Bottom); });
    } else if (row == rowDescription) {
        drawCentred(canvas, rect, value->description);
        if (focused)
            canvas.drawFocusRect(rect);
    }
}

std::string TVerdoluxForm10a::descriptionOf(int column) const
{
    return valueAt(column) ? list->descriptionAt(column - 1) : std::string();
}

void TVerdoluxForm10a::setDescriptionOf(int column, const std::string& text)
{
    TAnyValue* value = valueAt(column);
    if (!value)
        return;
    list->setDescriptionAt(column - 1, text);
    // A value that is no protocol measurement casts to null. legends_ is keyed by addresses of
    // real values, so that lookup finds nothing and no legend is renamed.
    if (auto it = legends_.find(dynamic_cast<TMeasureValue*>(value)); it != legends_.end())
        it->second->setText(ui::toQString(text));
}

void TVerdoluxForm10a::GridMouseDown(Qt::MouseButton, int x, int y)
{
    gateDescription(x, y);
    if (currentMeasure())
        drag.start(x, y, dragShift);
}

void TVerdoluxForm10a::GridMouseMove(Qt::MouseButtons buttons, int, int y)
{
    if (!(buttons & Qt::LeftButton) || !drag.active || !currentMeasure())
        return;
    dragShift = drag.offsetAt(y);
    Grid->viewport()->update();
}

void TVerdoluxForm10a::GridMouseUp(int x, int y)
{
    if (!currentMeasure())
        return;
    // Takes the current shift as the new starting point; active is cleared after start, so
    // GridMouseMove ignores further moves until the next press.
    drag.start(x, y, dragShift);
    drag.active = false;
}

void TVerdoluxForm10a::GridDblClick()
{
    if (TMeasureValue* value = currentMeasure(); value && value->graphTab)
        PageControl->setCurrentWidget(const_cast<QWidget*>(static_cast<const QWidget*>(value->graphTab)));
}

void TVerdoluxForm10a::NotesExit() { list->record->note = ui::fromQString(Notes->toPlainText()); }

// ---- charts

void TVerdoluxForm10a::drawCurve(TMeasureValue& value, const std::string& caption)
{
    const bool isOJIP = value.name().find("OJIP") != std::string::npos;
    // The first curve finds graphFrame_ null and creates a sheet even in single-graph mode; later
    // curves then share that frame and tab. Otherwise each curve gets a sheet of its own.
    if (fmGeneral && fmGeneral->isSingleGraph() && graphFrame_) {
        value.graphTab = graphTab_;
    } else {
        QWidget* sheet = addGraphSheet(value.timeText());
        value.graphTab = sheet;
        graphFrame_ = placeFrame(sheet);
        graphTab_ = sheet;
    }
    auto series = std::make_unique<ui::ChartSeries>(graphFrame_->nextColor());
    auto curve = std::make_unique<TChartCurve>(series.get());
    std::string unit;
    // The points go in while series is still held here; attachSeries takes it over on the next
    // line and leaves the local pointer null.
    value.fillSeries(curve.get(), series->color(), unit);
    legends_[&value] = graphFrame_->attachSeries(std::move(series), caption);
    // In a shared frame the curve drawn last decides both the logarithmic box and the axis title.
    graphFrame_->logarithmicBox()->setChecked(isOJIP);
    graphFrame_->chart()->setBottomTitle(unit);
    value.series = curve.get();
    // value.series stays valid when series_ grows, because the vector moves the unique_ptrs and
    // not the curves they own.
    series_.push_back(std::move(curve));
}

QCheckBox* TVerdoluxForm10a::legendBox(const TMeasureValue* value) const
{
    auto it = legends_.find(value);
    return it == legends_.end() ? nullptr : it->second;
}

// ---- document operations

void TVerdoluxForm10a::exportData()
{
    TfmExport10 dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    writeExport(dialog.fileName(), dialog.whatIndex(), dialog.optionMask() | (gpsVisible ? kGpsColumn : 0));
}

void TVerdoluxForm10a::writeExport(const std::string& fileName, int what, int options)
{
    if (what < 0 || what > 11)
        return;
    // Turns the grid column into an index into list->values; the label column gives -1.
    const int selected = Grid->currentColumn() - 1;
    ui::guard(
        [&] {
            ko::TAtomicFStream file(fileName);
            const std::string title = exportTitle();
            // The lambda borrows file, title and the list by reference, so the writing must be
            // over before commit. An exception on the way skips commit.
            writeOffThread([&] { export10::writeExport(file, what, options, list->values, selected, title); });
            if (!file.commit())
                ko::logError("TFStream::open -> Cannot open file '%s'", fileName.c_str());
        },
        fileName);
}

void TVerdoluxForm10a::exportJSON(ko::TStream& stream) { writeJsonArray(stream, list->values); }

bool TVerdoluxForm10a::addData(TVlData* other)
{
    // A record of another type gives null here; ok then stays false and the call ends in the same
    // message as a failed parse.
    auto* source = dynamic_cast<TVerdoluxRecord10a*>(other);
    bool ok = false;
    if (source) {
        curves_.clear();
        ok = list->addData(*source);
    } else {
        ko::logPrint("Error -> TVerdoluxForm10a::addData parseData\n");
    }
    setColumnCount();
    // Taken out before ok is checked, so the curves of a failed parse vanish with this local and
    // cannot be drawn by a later call.
    std::vector<Curve> curves = std::move(curves_);
    curves_.clear();
    if (!ok) {
        ui::prompts().message(ui::MsgKind::Error, "Data from device is wrong", ui::Buttons::Ok);
        return false;
    }
    for (const Curve& curve : curves)
        ui::guard([&] { drawCurve(*curve.value, curve.caption); });
    Grid->viewport()->update();
    return true;
}

TPositionCount TVerdoluxForm10a::positions(const TGPSData& track)
{
    TPositionCount count{0, int(list->values.size())};
    for (const TAnyValue* value : list->values) {
        if (value->gps.empty())
            continue;
        ++count.positioned;
        // Only values that already carry a position text get here; the result of hasFixNear is
        // added as a number, so true counts one.
        count.positionedNearTrack += track.hasFixNear(value->time, kFixTolerance);
    }
    return count;
}

bool TVerdoluxForm10a::attachGPS(TGPSData* track)
{
    if (!list->attachGPS(*track))
        return false;
    Grid->viewport()->update();
    return true;
}

} // namespace verdolux
