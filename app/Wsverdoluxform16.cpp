#include "app/Wsverdoluxform16.h"

#include "app/Frgraf.h"
#include "app/Wsexport16.h"
#include "app/Wsgeneral.h"
#include "dataset/koLuxData.h"
#include "device/Kovldata.h"
#include "device/Kovlrecord.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "ui/ChartView.h"
#include "ui/Guard.h"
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
#include <bit>

using namespace verdolux;

namespace {

constexpr ko::TColor clBtnFace = 0xF0F0F0;
constexpr ko::TColor clWindow = 0xFFFFFF;
constexpr int kValueRow = 2;
constexpr int kDescriptionRow = 3;

void drawCentred(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text)
{
    ko::TPoint at = ko::centerRect(rect, canvas.textWidth(text), canvas.textHeight(text));
    canvas.textRect(rect, at.X, at.Y, text);
}

// The grid draws nothing itself: every cell goes to the window; only description cells get an editor.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TVerdoluxForm16* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        try {
            painter->save();
            painter->setPen(Qt::black);
            ui::QtCanvas canvas(*painter);
            const QRect& r = option.rect;
            form_->GridDrawCell(canvas, index.column(), index.row(),
                                {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                                option.state & QStyle::State_HasFocus);
            painter->restore();
        } catch (...) {
            painter->restore();
        }
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.row() != kDescriptionRow || index.column() < 1)
            return nullptr;
        auto* editor = new QLineEdit(parent);
        const int column = index.column();
        connect(editor, &QLineEdit::textEdited, form_, [form = form_, column](const QString& text) {
            ui::guard([&] { form->GridSetEditText(column, kDescriptionRow, ui::fromQString(text)); });
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(ui::toQString(form_->GridGetEditText(index.column(), index.row())));
    }

    // the text was stored with every change
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    TVerdoluxForm16* form_;
};

} // namespace

TVerdoluxForm16::Staging::~Staging()
{
    for (TLuxDataset* dataset : datasets)
        dataset->release();
    if (current)
        current->release();
}

TVerdoluxForm16::TVerdoluxForm16(QWidget* owner, TVlData* rec) : TDataForm(owner), record(rec)
{
    setObjectName("VerdoluxForm16");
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
    Grid->verticalHeader()->setMinimumSectionSize(0);
    Grid->verticalHeader()->setDefaultSectionSize(24);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    Grid->setItemDelegate(new GridDelegate(this));
    Grid->viewport()->setCursor(Qt::PointingHandCursor);
    Grid->viewport()->installEventFilter(this);
    Grid->setRowCount(6);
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
    connect(Notes, &QPlainTextEdit::textChanged, this, [this] { ui::guard([&] { NotesExit(); }); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        ui::guard([&] {
            QWidget* sheet = PageControl->widget(index);
            for (auto& page : pages)
                if (page->sheet == sheet && !page->frame)
                    showFrame(*page);
        });
    });

    parseRecord(record);
    record->addRef();
    PageControl->setCurrentIndex(0);
}

TVerdoluxForm16::~TVerdoluxForm16()
{
    // the grid paints datasets: it goes first, without calling back here on its way
    Grid->viewport()->removeEventFilter(this);
    TabSheet1->removeEventFilter(this);
    delete PageControl;
    for (TLuxDataset* dataset : datasets)
        dataset->release();
    if (record)
        record->release();
}

// ---- record accessors

TGPSData* TVerdoluxForm16::gpsTrack() const
{
    auto* r13 = dynamic_cast<TVerdoluxRecord13*>(record);
    return r13 ? r13->gpsData() : nullptr;
}

TNTable* TVerdoluxForm16::nTable() const
{
    auto* r12 = dynamic_cast<TVerdoluxRecord12*>(record);
    return r12 ? r12->nTable() : nullptr;
}

TALAIref& TVerdoluxForm16::alaiRef() const { return record->as<TVerdoluxRecord16>()->alaiRef; }

TPAR2ref& TVerdoluxForm16::parRef() const { return record->as<TVerdoluxRecord16>()->par2Ref; }

// ---- parsing

void TVerdoluxForm16::checkData(TVlData* source)
{
    TVlDataEvent event;
    source->parseData(event);
}

void TVerdoluxForm16::parseRecord(TVlData* source)
{
    Staging staging;
    TVlDataEvent event;
    buildEvent(event, staging);
    source->parseData(event);
    // everything parsed and computed: the window takes it whole
    datasets.insert(datasets.end(), staging.datasets.begin(), staging.datasets.end());
    staging.datasets.clear();
    for (const Staging::CurveData& curve : staging.curves)
        addCurve(curve.dataset, curve.times, curve.values);
    fillGrid();
    loadNotes();
}

void TVerdoluxForm16::addItem(Staging& staging, TLuxItem* item)
{
    if (!staging.current) {
        ko::logPrint("TVerdoluxForm16: %s before the first time record dropped\n", item->name().c_str());
        item->release();
        return;
    }
    staging.current->add(item);
}

void TVerdoluxForm16::buildEvent(TVlDataEvent& e, Staging& s)
{
    e.onBegin = [&s] {
        s.current = nullptr;
        s.protocol = nullptr;
    };
    e.onTime = [this, &s](const TVerdoTime* time) {
        if (TLuxDataset* done = s.current)
            commitDataset(s, done);
        const int n = static_cast<int>(datasets.size() + s.datasets.size());
        ko::logPrint("Index: %d\n", n);
        auto* desc = new TDescription(record, n);
        s.current = new TLuxDataset(time, desc);
    };
    e.onFo = [this, &s](int a, int b) { addItem(s, new TFoData(a, b)); };
    e.onFt = [this, &s](int a, int b) { addItem(s, new TFtData(a, b)); };
    e.onQY = [this, &s](int a, int b, int c, int d) { addItem(s, new TQyData(a, b, c, d)); };
    e.onProtocol = [this, &s](TProtocol* protocol) {
        auto* item = new TPData(*protocol);
        s.protocol = s.current ? item : nullptr;
        addItem(s, item);
    };
    e.onData = [&s](int id, const unsigned char* bytes, int n) {
        if (!s.protocol) {
            ko::logPrint("TVerdoluxForm16: data block %d before the first protocol record dropped\n", id);
            return;
        }
        s.protocol->addData(id, bytes, n);
    };
    e.onPRI = [this, &s](int a, int b) { addItem(s, new TPRIData(a, b)); };
    e.onNDVI = [this, &s](int a, int b) { addItem(s, new TNDVIData(a, b)); };
    e.on4Led = [this, &s](int a, int b, int c, int d) { addItem(s, new T4LedData(a, b, c, d)); };
    e.onOD = [this, &s](int id, int a, int b, int c) { addItem(s, new TODData(id, a, b, c)); };
    e.onN = [this, &s](int id, int x) { addItem(s, new TNData(id, std::bit_cast<float>(x), nTable())); };
    e.onFloat = [this, &s](int id, float v) { addItem(s, new TFloatData(id, v)); };
    e.onPAR = [this, &s](int id, int a, int b, int v) {
        switch (id) {
        case 64: addItem(s, new TPARData(a, b, v)); break;
        case 65:
            if (s.current)
                addItem(s, new TPAR2Data(a, b, v, parRef().refValue(s.current->time)));
            else
                ko::logPrint("TVerdoluxForm16: PAR before the first time record dropped\n");
            break;
        case 66: addItem(s, new TPAR2Data(a, b, v)); break;
        default: ko::logErrorText("Unknown type for PAR");
        }
    };
    e.onALAI = [this, &s](int id, int a, int b, int c, int v) {
        switch (id) {
        case 21:
            if (s.current)
                addItem(s, new TALAIData(a, b, c, v, alaiRef().refValue(s.current->time, c)));
            else
                ko::logPrint("TVerdoluxForm16: ALAI before the first time record dropped\n");
            break;
        case 22: addItem(s, new TALAIData(a, b, c, v)); break;
        default: ko::logErrorText("Unknown type for ALAI");
        }
    };
    e.onBWI = [this, &s](int a, int b, int c, int d) { addItem(s, new TBWIData(a, b, c, d)); };
    e.onGPS = [this, &s](const TCoordinate* longitude, const TCoordinate* latitude) {
        addItem(s, new TGPSdata(*longitude, *latitude));
    };
    e.onLight = [this, &s](unsigned char a, std::uint16_t b, unsigned char c, int d) {
        addItem(s, new TLightData(a, b, c, std::bit_cast<float>(d)));
    };
    e.onEnd = [this, &s] {
        if (TLuxDataset* done = s.current)
            commitDataset(s, done);
        s.current = nullptr;
    };
}

void TVerdoluxForm16::commitDataset(Staging& s, TLuxDataset* dataset)
{
    s.current = nullptr;
    s.datasets.push_back(dataset);
    fillGPS(dataset);
    TComputeEvent event;
    event.dataset = dataset;
    event.onCurve = [&s](TLuxDataset* d, const std::vector<int>& times, const std::vector<int>& values) {
        s.curves.push_back({d, times, values});
    };
    dataset->compute(event);
}

void TVerdoluxForm16::fillGPS(TLuxDataset* dataset)
{
    TGPSData* track = gpsTrack();
    if (!track || track->empty() || dataset->findItem<TGPSdata>())
        return;
    if (const TGPSData::DATA* fix = track->findNear(dataset->time, 60))
        dataset->add(new TGPSdata(fix->longitude, fix->latitude));
}

// ---- charts

void TVerdoluxForm16::addCurve(TLuxDataset* dataset, const std::vector<int>& times, const std::vector<int>& values)
{
    const std::string timeText = timeToString(&dataset->time);
    const std::string description = dataset->description();
    const std::string caption = description.empty() ? timeText : description;
    const std::string type = dataset->typeName();
    const bool logarithmic = type.find("OJIP") != std::string::npos;
    const bool seconds = type.find("NPQ") != std::string::npos || type.find("LC") != std::string::npos;
    const std::string unit = seconds ? "[s]" : "[ms]";
    const double divisor = seconds ? 1000000.0 : 1000.0;

    const bool single = fmGeneral && fmGeneral->isSingleGraph();
    if (!single || !graphPage) {
        auto page = std::make_unique<GraphPage>();
        page->sheet = new QWidget;
        page->sheet->setObjectName(QString("GraphSheet%1").arg(pages.size()));
        PageControl->addTab(page->sheet, ui::toQString("Graph:" + timeText));
        graphPage = page.get();
        pages.push_back(std::move(page));
    }
    GraphPage& page = *graphPage;
    const ko::TColor colour = TFrameGraf::kPalette[page.seriesCount % TFrameGraf::kPaletteSize];
    ++page.seriesCount;
    auto series = std::make_unique<ui::ChartSeries>(colour);
    if (TPData* protocol = dataset->findItem<TPData>())
        protocol->colour = colour;
    const size_t n = std::min(times.size(), values.size());
    for (size_t i = 0; i < n; ++i)
        series->addXY(times[i] / divisor, values[i]);

    Data& view = views[dataset];
    view = {nullptr, series.get(), &page};
    if (page.frame)
        view.legendBox = page.frame->addSeries(std::move(series), unit, caption, logarithmic);
    else
        page.pending.push_back({std::move(series), view.series, unit, caption, logarithmic});
}

void TVerdoluxForm16::showFrame(GraphPage& page)
{
    auto* layout = new QVBoxLayout(page.sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    page.frame = new TFrameGraf(page.sheet);
    layout->addWidget(page.frame);
    connect(page.frame->chart(), &ui::ChartView::doubleClicked, this,
            [this, chart = page.frame->chart()] { ui::guard([&] { GridDblClick(chart); }); });
    std::map<ui::ChartSeries*, QCheckBox*> boxes;
    for (GraphPage::Curve& curve : page.pending)
        boxes[curve.handle] = page.frame->addSeries(std::move(curve.series), curve.unit, curve.caption, curve.logarithmic);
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
    const int i = column - 1;
    return i >= 0 && i < static_cast<int>(datasets.size()) ? datasets[static_cast<size_t>(i)] : nullptr;
}

void TVerdoluxForm16::fillGrid()
{
    static const char* const headers[] = {"Index", "Time", "Value", "Description"};
    Grid->setColumnCount(static_cast<int>(datasets.size()) + 1);
    Grid->setRowCount(4);
    for (int row = 0; row < 4; ++row)
        Grid->setItem(row, 0, new QTableWidgetItem(headers[row]));
    for (size_t i = 0; i < datasets.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        Grid->setColumnWidth(column, 120);
        Grid->setItem(0, column, new QTableWidgetItem(QString::number(column)));
        Grid->setItem(1, column, new QTableWidgetItem(ui::toQString(timeToString(&datasets[i]->time))));
    }
    TabSheet1Resize();
}

void TVerdoluxForm16::loadNotes()
{
    if (auto* r = dynamic_cast<TVerdoluxRecord10a*>(record)) {
        QSignalBlocker block(Notes);
        Notes->setPlainText(ui::toQString(r->note));
    }
}

void TVerdoluxForm16::NotesExit()
{
    if (auto* r = dynamic_cast<TVerdoluxRecord10a*>(record)) {
        std::string text = ui::fromQString(Notes->toPlainText());
        if (text != r->note) {
            r->note = std::move(text);
            r->modified = true;
        }
    }
}

void TVerdoluxForm16::GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused)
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
    if (row == 0 || row == 1)
        drawCentred(canvas, rect, text);
    TLuxDataset* dataset = datasetAt(column);
    if (!dataset)
        return;
    if (row == kValueRow) {
        try {
            dataset->paint(canvas, rect);
        } catch (const std::exception& e) {
            canvas.setBrushColor(clWindow);
            canvas.textRect(rect, rect.Left + 2, rect.Top + 2, "Paint error");
            if (paintFailures.insert(dataset).second)
                ko::logPrint("TVerdoluxForm16::GridDrawCell -> %s\n", e.what());
        }
        if (focused || column == Grid->currentColumn())
            canvas.drawFocusRect(rect);
    } else if (row == kDescriptionRow) {
        canvas.fillRect(rect);
        drawCentred(canvas, rect, dataset->description());
        if (focused)
            canvas.drawFocusRect(rect);
    }
}

void TVerdoluxForm16::TabSheet1Resize()
{
    if (Grid->rowCount() < 4)
        return;
    const int rest = Grid->rowHeight(0) + Grid->rowHeight(1) + Grid->rowHeight(3) + 20;
    Grid->setRowHeight(kValueRow, std::max(0, Grid->viewport()->height() - rest));
    Grid->viewport()->update();
}

std::string TVerdoluxForm16::GridGetEditText(int column, int row) const
{
    TLuxDataset* dataset = datasetAt(column);
    return row == kDescriptionRow && dataset ? dataset->description() : std::string();
}

void TVerdoluxForm16::GridSetEditText(int column, int row, const std::string& text)
{
    TLuxDataset* dataset = datasetAt(column);
    if (row != kDescriptionRow || !dataset)
        return;
    dataset->setDescription(text);
    auto it = views.find(dataset);
    if (it == views.end())
        return;
    const std::string caption = text.empty() ? timeToString(&dataset->time) : text;
    if (it->second.legendBox) {
        it->second.legendBox->setText(ui::toQString(caption));
        return;
    }
    for (GraphPage::Curve& curve : it->second.page->pending)
        if (curve.handle == it->second.series)
            curve.caption = caption;
}

void TVerdoluxForm16::GridMouseDown(Qt::MouseButton button, int x, int y)
{
    Grid->viewport()->update();
    if (button != Qt::LeftButton)
        return;
    dragStartX = x;
    dragStartY = y;
    dragStartOffset = valueScrollOffset();
    dragging = true;
}

void TVerdoluxForm16::GridMouseMove(int, int y)
{
    if (!dragging)
        return;
    setValueScrollOffset(std::max(0, dragStartOffset + dragStartY - y));
    Grid->viewport()->update();
}

void TVerdoluxForm16::GridMouseUp(int, int y)
{
    if (!dragging)
        return;
    setValueScrollOffset(std::max(0, dragStartOffset + dragStartY - y));
    dragging = false;
}

void TVerdoluxForm16::GridDblClick(QObject* sender)
{
    if (sender != Grid) {
        PageControl->setCurrentIndex(0);
        return;
    }
    TLuxDataset* dataset = datasetAt(Grid->currentColumn());
    if (!dataset)
        return;
    if (auto it = views.find(dataset); it != views.end())
        PageControl->setCurrentWidget(it->second.page->sheet);
}

bool TVerdoluxForm16::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TabSheet1 && event->type() == QEvent::Resize) {
        ui::guard([&] { TabSheet1Resize(); });
    } else if (watched == Grid->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonDblClick) {
            ui::guard([&] { GridDblClick(Grid); });
            return true;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int x = static_cast<int>(mouse->position().x()), y = static_cast<int>(mouse->position().y());
            ui::guard([&] {
                if (type == QEvent::MouseButtonPress)
                    GridMouseDown(mouse->button(), x, y);
                else if (type == QEvent::MouseMove)
                    GridMouseMove(x, y);
                else
                    GridMouseUp(x, y);
            });
        }
    }
    return TDataForm::eventFilter(watched, event);
}

// ---- document operations

bool TVerdoluxForm16::isModified() { return record->modified; }

void TVerdoluxForm16::saveToFile(const std::string& path)
{
    record->saveTo(path.c_str());
    record->modified = false;
}

void TVerdoluxForm16::exportData()
{
    TfmExport16 dialog(this);
    dialog.addDatasetBoxes(datasets);
    if (dialog.exec() != QDialog::Accepted)
        return;
    TParameters parameters;
    parameters.typeNames = dialog.checkedNames();
    parameters.sourceData = dialog.isSourceData();
    parameters.computedValues = dialog.isComputedValues();
    parameters.selectOnly = dialog.isSelectOnly();
    parameters.description = dialog.isDescription();
    parameters.selectedIndex = Grid->currentColumn() - 1;
    ko::TMStream buffer;
    exportCsv(buffer, datasets, ui::fromQString(windowTitle()), parameters);
    std::string error;
    if (!ko::platform::writeFileAtomic(dialog.fileName(),
                                       std::string_view(buffer.data, static_cast<size_t>(buffer.size())), &error))
        ko::logError("TVerdoluxForm16::exportData -> %s", error.c_str()); // names the file and the reason
}

std::string TVerdoluxForm16::exportJSON()
{
    JSON json;
    std::string text = json.beginArray();
    for (size_t i = 0; i < datasets.size(); ++i) {
        if (i > 0)
            text += JSON::separator();
        text += datasets[i]->toJson(json);
    }
    text += json.endArray();
    return text;
}

bool TVerdoluxForm16::addData(TVlData* other)
{
    checkData(other);
    // the record as it is, to put back when anything below fails
    ko::TMStream backup;
    record->write(backup);
    const bool wasModified = record->modified;
    auto restore = [&] {
        backup.seek(0, 0);
        record->read(backup);
        record->modified = wasModified;
    };
    try {
        if (!record->append(*other))
            ko::logErrorText("Can not add data");
        parseRecord(other);
    } catch (...) {
        restore();
        throw;
    }
    return true;
}

bool TVerdoluxForm16::attachGPS(TGPSData* track)
{
    TGPSData* own = gpsTrack();
    if (!own)
        return false;
    own->merge(*track);
    if (!track->empty())
        record->modified = true;
    if (own->empty())
        return true;
    for (TLuxDataset* dataset : datasets)
        if (!dataset->findItem<TGPSdata>())
            fillGPS(dataset);
    Grid->viewport()->update();
    return true;
}
