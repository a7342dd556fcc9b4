/*
 * Turns a record into a document window: the parser yields datasets and curves, the datasets
 * become grid columns and the curves go to graph tabs. New data enters through parseRecord, for
 * the constructor as for addData, and the window's own lists change only once the whole parse has
 * succeeded. Chart frames and column widths are made late, when a tab or a column first comes into
 * view. The views map ties a dataset to its curve, page and legend entry, so that an edited
 * description or a double click in the grid finds its chart.
 */
#include "app/Wsverdoluxform16.h"

#include "app/Frgraf.h"
#include "app/Wsexport16.h"
#include "app/Wsgeneral.h"
#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "document/koLuxParse.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "records/Kovldata.h"
#include "ui/ChartView.h"
#include "ui/Guard.h"
#include "ui/PageControl.h"
#include "ui/Prompts.h"
#include "ui/QtCanvas.h"
#include "ui/StringGrid.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <utility>

using namespace verdolux;

namespace {

constexpr ko::TColor clWindow = 0xFFFFFF;
// Rows 0 and 1 hold the index and the time; the base window gets these two numbers through
// setRows, and drawing and fitting use the same ones.
constexpr int kValueRow = 2;
constexpr int kDescriptionRow = 3;
constexpr int kColumnWidth = 120; // the least width of a dataset column

} // namespace

TVerdoluxForm16::TVerdoluxForm16(QWidget* owner, TVlData* rec)
    : TDocumentForm(owner, "TVerdoluxForm16", 0), record(ko::Ref<TVlData>::share(rec))
{
    setObjectName("VerdoluxForm16");
    setRows(4, kValueRow, kDescriptionRow);
    // A page whose frame is still null gets its chart here, on the tab's first showing. Sheets
    // that belong to no graph page, such as the grid's, match nothing and are left alone.
    connect(PageControl, &ui::PageControl::currentChanged, this, [this](int index) {
        ui::guard([&] {
            QWidget* sheet = PageControl->widget(index);
            for (auto& page : pages)
                if (page->sheet == sheet && !page->frame)
                    showFrame(*page);
        });
    });

    parseRecord(record.get()); // a raise releases the reference again: the window is not made
    PageControl->setCurrentIndex(0);
    // Connected only after the parse has filled the grid; from here on a scroll or a changed width
    // can uncover columns that were not measured yet.
    const auto fitInView = [this] { ui::guard([&] { fitVisibleColumns(); }); };
    connect(Grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, fitInView);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, fitInView);
}

// Runs while datasets, views and pages still exist: members are destroyed after this body and
// before the base class.
TVerdoluxForm16::~TVerdoluxForm16() { closePages(); }

std::vector<TLuxDataset*> TVerdoluxForm16::datasetList() const
{
    std::vector<TLuxDataset*> list;
    list.reserve(datasets.size());
    for (const ko::Ref<TLuxDataset>& dataset : datasets)
        list.push_back(dataset.get());
    return list;
}

// ---- parsing

TGPSData* TVerdoluxForm16::gpsTrack() const { return gpsTrackOf(*record); }

void TVerdoluxForm16::checkData(TVlData* source)
{
    TVlDataEvent event;
    source->parseData(event);
}

void TVerdoluxForm16::parseRecord(TVlData* source)
{
    struct Curve {
        TLuxDataset* dataset;
        std::unique_ptr<ui::ChartSeries> series;
    };
    std::vector<Curve> curves;
    // The source may be another record than the window's own: on a merge it is the added one,
    // while the parser still gets the window's record and the count of datasets already shown (0
    // on the first parse). The closure refers to curves, which is declared first and so outlives
    // the parser.
    TLuxParse parse(*record, static_cast<int>(datasets.size()),
                    [&curves](TLuxDataset* d, const std::vector<int>& times, const std::vector<int>& values) {
                        curves.push_back({d, curveSeries(d, times, values)});
                    });
    parse.run(*source);
    // everything parsed and computed: the window takes it whole
    std::vector<ko::Ref<TLuxDataset>> parsed = parse.take();
    if (datasets.empty())
        datasets = std::move(parsed);
    else
        datasets.insert(datasets.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
    // The datasets are in the window's list by now, which keeps them alive for the plain pointers
    // that the curves and the views map hold.
    for (Curve& curve : curves)
        addCurve(curve.dataset, std::move(curve.series));
    fillGrid();
    loadNotes();
}

// ---- charts

namespace {

// Asked both for the scale of the points and for the unit label, so the two cannot disagree.
bool inSeconds(const std::string& type)
{
    return type.find("NPQ") != std::string::npos || type.find("LC") != std::string::npos;
}

} // namespace

std::unique_ptr<ui::ChartSeries> TVerdoluxForm16::curveSeries(TLuxDataset* dataset, const std::vector<int>& times,
                                                              const std::vector<int>& values)
{
    // The division turns microseconds into the axis unit: a time of 2500000 is drawn at 2.5 in an
    // NPQ run and at 2500 in an OJIP run.
    const double divisor = inSeconds(dataset->typeName()) ? 1000000.0 : 1000.0;
    auto series = std::make_unique<ui::ChartSeries>();
    // When the lists differ in length, the surplus of the longer one is dropped.
    const size_t n = std::min(times.size(), values.size());
    for (size_t i = 0; i < n; ++i)
        series->addXY(times[i] / divisor, values[i]);
    return series;
}

void TVerdoluxForm16::addCurve(TLuxDataset* dataset, std::unique_ptr<ui::ChartSeries> series)
{
    const std::string timeText = timeToString(&dataset->time);
    const std::string description = dataset->description();
    const std::string caption = description.empty() ? timeText : description;
    const std::string type = dataset->typeName();
    const bool logarithmic = type.find("OJIP") != std::string::npos;
    const std::string unit = inSeconds(type) ? "[s]" : "[ms]";

    // With the single graph switched on, a curve joins the page made last, if there is one.
    // Otherwise, and also when fmGeneral is null, each curve gets a tab of its own.
    const bool single = fmGeneral && fmGeneral->isSingleGraph();
    if (!single || !graphPage) {
        auto page = std::make_unique<GraphPage>();
        page->sheet = addGraphSheet(timeText);
        // This pointer and those in views stay valid when the vector grows, because it moves the
        // owning pointers and not the pages.
        graphPage = page.get();
        pages.push_back(std::move(page));
    }
    GraphPage& page = *graphPage;
    // Colours are handed out per page and start over after the last: the curve numbered
    // kPaletteSize, counted from 0, gets the first colour again.
    const ko::TColor colour = TFrameGraf::kPalette[page.seriesCount % TFrameGraf::kPaletteSize];
    ++page.seriesCount;
    series->setColor(colour);
    if (TPData* protocol = dataset->findItem<TPData>())
        protocol->colour = colour;

    Data& view = views[dataset];
    // The plain series pointer must be taken before the series is moved away below; it stays the
    // key by which the curve is found later.
    view = {nullptr, series.get(), &page};
    if (page.frame)
        view.legendBox = page.frame->addSeries(std::move(series), unit, caption, logarithmic);
    else
        page.pending.push_back({std::move(series), view.series, unit, caption, logarithmic});
}

// Hands the waiting curves to a new frame, then gives each view of this page its legend box,
// matched by series pointer. Captions come from pending, so descriptions edited before the first
// showing are already in them.
void TVerdoluxForm16::showFrame(GraphPage& page)
{
    page.frame = placeFrame(page.sheet);
    std::map<ui::ChartSeries*, QCheckBox*> boxes;
    for (GraphPage::Curve& curve : page.pending)
        boxes[curve.handle] =
            page.frame->addSeries(std::move(curve.series), curve.unit, curve.caption, curve.logarithmic);
    // The series have been moved out, so the entries left are empty shells; from now on addCurve
    // goes straight to the frame.
    page.pending.clear();
    for (auto& [dataset, view] : views)
        if (view.page == &page)
            if (auto it = boxes.find(view.series); it != boxes.end())
                view.legendBox = it->second;
}

TFrameGraf* TVerdoluxForm16::frameOf(QWidget* sheet) const
{
    for (const auto& page : pages)
        if (page->sheet == sheet)
            return page->frame;
    return nullptr;
}

std::string TVerdoluxForm16::legendCaption(TLuxDataset* dataset) const
{
    auto it = views.find(dataset);
    if (it == views.end())
        return {};
    // Once the tab has been shown the legend box holds the caption; before that it is found among
    // the page's pending curves.
    if (it->second.legendBox)
        return ui::fromQString(it->second.legendBox->text());
    for (const GraphPage::Curve& curve : it->second.page->pending)
        if (curve.handle == it->second.series)
            return curve.caption;
    return {};
}

// ---- grid and notes

TLuxDataset* TVerdoluxForm16::datasetAt(int column) const
{
    // Column 0 holds the labels, so column 3 is dataset 2. Column 0, negative columns and those
    // past the last dataset give null.
    const int i = column - 1;
    return i >= 0 && i < static_cast<int>(datasets.size()) ? datasets[static_cast<size_t>(i)].get() : nullptr;
}

void TVerdoluxForm16::fillGrid()
{
    Grid->setColumnCount(static_cast<int>(datasets.size()) + 1);
    fitted.resize(datasets.size(), false); // a merge adds columns not fitted yet
    fitVisibleColumns();
}

void TVerdoluxForm16::fitVisibleColumns()
{
    // Setting a width emits sectionResized, which calls this method again in the middle of a fit;
    // that inner call must do nothing.
    if (fitting)
        return;
    fitting = true;
    // a fit changes widths, and so which columns are in view: again until every column in view is fitted
    for (bool fitAgain = true; fitAgain;) {
        fitAgain = false;
        // columnAt gives -1 where there is no column. On the left that means nothing is in view;
        // on the right the columns end before the window's edge, and the last one bounds the
        // range.
        const int left = Grid->columnAt(0);
        int right = Grid->columnAt(Grid->viewport()->width() - 1);
        if (left < 0)
            break;
        if (right < 0)
            right = Grid->columnCount() - 1;
        // dataset i is column i + 1
        for (size_t i = static_cast<size_t>(std::max(left - 1, 0)); i < static_cast<size_t>(right); ++i) {
            if (fitted[i])
                continue;
            // Gathers a run of unfitted neighbours and measures them in one call. With columns 4
            // to 9 in view, i goes from 3 to 8; if only dataset 5 is fitted, the runs are 3 to 4
            // and 6 to 8. Marking them at once also ends the outer loop, since every further round
            // needs a column not yet marked.
            size_t end = i;
            while (end < static_cast<size_t>(right) && !fitted[end])
                fitted[end++] = true;
            fitColumns(i, end);
            fitAgain = true;
            // The loop's own step then passes over end, which is either outside the view or
            // already fitted.
            i = end;
        }
    }
    fitting = false;
}

bool TVerdoluxForm16::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = TDocumentForm::eventFilter(watched, event);
    // A larger viewport can show further columns without any scrolling or change of width, so
    // neither of the connected signals would report it.
    if (watched == Grid->viewport() && event->type() == QEvent::Resize)
        ui::guard([&] { fitVisibleColumns(); });
    return handled;
}

void TVerdoluxForm16::fitColumns(size_t first, size_t end)
{
    QWidget* viewport = Grid->viewport();
    ui::MeasureCanvas canvas(viewport->font(), viewport);
    auto rowRect = [&](int row, int width) { return ko::TRect{0, 0, width, Grid->rowHeight(row)}; };
    // True on the first call only; later calls leave column 0 and the grid's common width as they
    // are.
    const bool firstFit = !std::exchange(fittedOnce, true);
    if (firstFit)
        Grid->setColumnWidth(0, canvas.fit(Grid->columnWidth(0), [&](int width) {
            for (int row = 0; row < Grid->rowCount(); ++row)
                GridDrawCell(canvas, 0, row, rowRect(row, width), false);
        }));
    std::vector<int> widths;
    widths.reserve(end - first);
    std::map<int, size_t> byWidth;
    // Starting from the present height means that the value row grows but never shrinks, also when
    // a later fit covers only low cells.
    int tallest = valueRowContent();
    for (size_t i = first; i < end; ++i) {
        const int column = static_cast<int>(i) + 1;
        int height = 0;
        widths.push_back(canvas.fit(kColumnWidth, [&](int w) {
            // The value row is not drawn here; its height is asked from the dataset at the width
            // being tried.
            for (int row : {0, 1, kDescriptionRow})
                GridDrawCell(canvas, column, row, rowRect(row, w), false);
            height = datasets[i]->contentHeight(canvas, w);
        }));
        ++byWidth[widths.back()];
        tallest = std::max(tallest, height);
    }
    QHeaderView* header = Grid->horizontalHeader();
    // the width most columns take is the grid's own; the others are set one by one
    if (firstFit && !byWidth.empty()) {
        // Of equally frequent widths the narrowest wins, as the map is sorted by width and
        // max_element keeps the first: 120, 120, 150 and 150 give 120.
        const auto most = std::max_element(byWidth.begin(), byWidth.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        Grid->setDataColumnWidth(most->first);
    }
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false); // a column at a time, without laying out the header for each
    for (size_t i = 0; i < widths.size(); ++i) {
        const int column = static_cast<int>(first + i) + 1;
        if (widths[i] != Grid->columnWidth(column))
            Grid->setColumnWidth(column, widths[i]);
    }
    header->setUpdatesEnabled(updates);
    setValueRowContent(tallest);
}

std::string TVerdoluxForm16::cellText(int column, int row) const
{
    static const char* const headers[] = {"Index", "Time", "Value", "Description"};
    if (row < 0 || row > 3)
        return {};
    if (column == 0)
        return headers[row];
    TLuxDataset* dataset = datasetAt(column);
    if (!dataset)
        return {};
    if (row == 0)
        return ko::intToString(column);
    // Value and description cells return no text, because GridDrawCell draws them from the dataset
    // itself.
    return row == 1 ? timeToString(&dataset->time) : std::string();
}

void TVerdoluxForm16::loadNotes()
{
    if (auto* r = dynamic_cast<TVerdoluxRecord10a*>(record.get()))
        showNotes(r->note);
}

void TVerdoluxForm16::NotesExit()
{
    if (auto* r = dynamic_cast<TVerdoluxRecord10a*>(record.get())) {
        std::string text = ui::fromQString(Notes->toPlainText());
        // Leaving the notes without a change must not mark the record as modified.
        if (text != r->note) {
            r->note = std::move(text);
            r->modified = true;
        }
    }
}

// Serves the screen and the measuring in fitColumns alike, so whatever is drawn differently here
// also changes the column widths.
void TVerdoluxForm16::GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused)
{
    if (column == 0) {
        drawLabelCell(canvas, rect, cellText(column, row));
        return;
    }
    canvas.setBrushColor(clWindow);
    if (row == 0 || row == 1)
        drawCentred(canvas, rect, cellText(column, row));
    TLuxDataset* dataset = datasetAt(column);
    if (!dataset)
        return;
    if (row == kValueRow) {
        drawValueCell(canvas, column, rect, focused, dataset, [&] { dataset->paint(canvas, rect); });
    } else if (row == kDescriptionRow) {
        canvas.fillRect(rect);
        drawCentred(canvas, rect, dataset->description());
        if (focused)
            canvas.drawFocusRect(rect);
    }
}

std::string TVerdoluxForm16::descriptionOf(int column) const
{
    TLuxDataset* dataset = datasetAt(column);
    return dataset ? dataset->description() : std::string();
}

void TVerdoluxForm16::setDescriptionOf(int column, const std::string& text)
{
    TLuxDataset* dataset = datasetAt(column);
    if (!dataset)
        return;
    dataset->setDescription(text);
    const auto index = static_cast<size_t>(column - 1);
    // Marked first, as the column is measured right here and need not be fitted again when it
    // comes into view.
    fitted[index] = true;
    fitColumns(index, index + 1);
    auto it = views.find(dataset);
    if (it == views.end())
        return;
    // The same fallback as in addCurve: an emptied description brings the time back as caption.
    const std::string caption = text.empty() ? timeToString(&dataset->time) : text;
    if (it->second.legendBox) {
        it->second.legendBox->setText(ui::toQString(caption));
        return;
    }
    // The tab was not shown yet, so the new caption is left with the waiting curve, where
    // showFrame picks it up.
    for (GraphPage::Curve& curve : it->second.page->pending)
        if (curve.handle == it->second.series)
            curve.caption = caption;
}

void TVerdoluxForm16::GridMouseDown(Qt::MouseButton button, int x, int y)
{
    gateDescription(x, y);
    // Only the left button starts a drag; GridMouseMove and GridMouseUp do nothing unless one is
    // active. The offset at the press is the base for the scrolling.
    if (button == Qt::LeftButton)
        drag.start(x, y, valueScrollOffset());
}

void TVerdoluxForm16::GridMouseMove(Qt::MouseButtons, int, int y)
{
    if (!drag.active)
        return;
    setValueScrollOffset(drag.offsetAt(y));
    Grid->viewport()->update();
}

void TVerdoluxForm16::GridMouseUp(int, int y)
{
    if (!drag.active)
        return;
    setValueScrollOffset(drag.offsetAt(y));
    drag.active = false;
}

void TVerdoluxForm16::GridDblClick()
{
    TLuxDataset* dataset = datasetAt(Grid->currentColumn());
    if (!dataset)
        return;
    // A dataset without a curve has no entry in views, and the double click then does nothing.
    if (auto it = views.find(dataset); it != views.end())
        PageControl->setCurrentWidget(it->second.page->sheet);
}

// ---- document operations

void TVerdoluxForm16::exportData()
{
    TfmExport16 dialog(this);
    const std::vector<TLuxDataset*> list = datasetList();
    dialog.addDatasetBoxes(list);
    if (dialog.exec() != QDialog::Accepted)
        return;
    TParameters parameters;
    parameters.typeNames = dialog.checkedNames();
    if (parameters.typeNames.empty()) {
        // the file would hold its heading alone
        ui::prompts().message(ui::MsgKind::Warning, "Nothing was exported: no kind of data is ticked under \"What\".",
                              ui::Buttons::Ok);
        return;
    }
    parameters.sourceData = dialog.isSourceData();
    parameters.computedValues = dialog.isComputedValues();
    parameters.selectOnly = dialog.isSelectOnly();
    parameters.description = dialog.isDescription();
    // An index into list, not a column: column 1 gives 0 and the label column gives -1.
    parameters.selectedIndex = Grid->currentColumn() - 1;
    ui::guard(
        [&] {
            ko::TAtomicFStream file(dialog.fileName());
            const std::string title = exportTitle();
            writeOffThread([&] { exportCsv(file, list, title, parameters); });
            if (!file.commit())
                ko::logError("TVerdoluxForm16::exportData -> %s", file.error().c_str()); // names the file and why
        },
        dialog.fileName());
}

void TVerdoluxForm16::exportJSON(ko::TStream& stream) { writeJsonArray(stream, datasets); }

bool TVerdoluxForm16::addData(TVlData* other)
{
    // A trial parse that builds nothing: a record the parser rejects raises here, before the
    // document's own record is touched.
    checkData(other);
    // the record as it is, to put back when anything below fails
    ko::TMStream backup;
    record->write(backup);
    const bool wasModified = record->modified;
    // Reads the saved copy from its start and sets the flag last, so that it ends as it was
    // whatever the reading does to it.
    auto restore = [&] {
        backup.seek(0, 0);
        record->read(backup);
        record->modified = wasModified;
    };
    try {
        if (!record->append(*other))
            ko::logErrorText("Can not add data");
        // Parses the added record alone; the datasets already shown keep their columns and curves,
        // and the new ones follow them.
        parseRecord(other);
    } catch (...) {
        restore();
        throw;
    }
    return true;
}

TPositionCount TVerdoluxForm16::positions(const TGPSData& track)
{
    TPositionCount count{0, int(datasets.size())};
    for (const ko::Ref<TLuxDataset>& dataset : datasets) {
        // TGPSdata is the position item of one dataset, TGPSData the whole track; only the case of
        // one letter tells them apart.
        if (!dataset->findItem<TGPSdata>())
            continue;
        ++count.positioned;
        count.positionedNearTrack += track.hasFixNear(dataset->time, kFixTolerance);
    }
    return count;
}

bool TVerdoluxForm16::attachGPS(TGPSData* track)
{
    TGPSData* own = gpsTrack();
    if (!own)
        return false;
    // The merge comes first, so datasets are filled from old and new fixes together. An empty
    // incoming track leaves the record unmarked, yet datasets without a position can still gain
    // one from the record's own track.
    own->merge(*track);
    if (!track->empty())
        record->modified = true;
    if (own->empty())
        return true;
    for (const ko::Ref<TLuxDataset>& dataset : datasets)
        if (!dataset->findItem<TGPSdata>())
            fillGPS(*dataset, own);
    Grid->viewport()->update();
    return true;
}
