// The document window of the current record model: one dataset per stored measurement, shown in a grid
// with one column per dataset, a notes tab and one graph tab per curve (or one for all).
#pragma once

#include "app/Wsdocform.h"
#include "library/Kobase.h"
#include "records/Kogps.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;

namespace ui {
class ChartSeries;
}

namespace verdolux {
class TALAIref;
class TLuxDataset;
class TLuxItem;
class TNTable;
class TPAR2ref;
class TPData;
class TVlData;
class TVlDataEvent;
} // namespace verdolux

class TVerdoluxForm16 : public TDocumentForm {
    Q_OBJECT
public:
    // Takes a reference on the record and parses it; raises, with nothing kept and the reference given
    // back, when it cannot.
    TVerdoluxForm16(QWidget* owner, verdolux::TVlData* record);
    ~TVerdoluxForm16() override;

    void exportData() override;
    void exportJSON(ko::TStream& stream) override;
    // All or nothing: on any failure the document stays exactly as it was and the error passes on.
    bool addData(verdolux::TVlData* record) override;
    verdolux::TVlData* getData() override { return record.get(); }
    bool attachGPS(verdolux::TGPSData* track) override;
    TPositionCount positions(const verdolux::TGPSData& track) override;

    // Parses the record with every closure unset: builds nothing, raises when the parser rejects it.
    static void checkData(verdolux::TVlData* record);

    void fillGrid();
    void loadNotes();
    // keeps the note and marks the record modified when the text changed
    void NotesExit() override;

    // the record's GPS track (generation 1.3 and later), else null
    verdolux::TGPSData* gpsTrack() const;

    // the window's datasets in column order; the window keeps them
    std::vector<verdolux::TLuxDataset*> datasetList() const;
    // the chart frame of a graph tab, made when the tab is first shown (null before)
    TFrameGraf* frameOf(QWidget* sheet) const;
    // the legend caption of a dataset's curve, empty without one
    std::string legendCaption(verdolux::TLuxDataset* dataset) const;

    void GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused) override;
    void GridMouseDown(Qt::MouseButton button, int x, int y) override;
    void GridMouseMove(Qt::MouseButtons buttons, int x, int y) override;
    void GridMouseUp(int x, int y) override;
    // the graph page of the current column's curve
    void GridDblClick() override;

private:
    // A graph tab; its chart frame is made when the tab is first shown, with the curves added so far.
    struct GraphPage {
        QWidget* sheet = nullptr;
        TFrameGraf* frame = nullptr;
        int seriesCount = 0;
        struct Curve {
            std::unique_ptr<ui::ChartSeries> series;
            ui::ChartSeries* handle;
            std::string unit, caption;
            bool logarithmic;
        };
        std::vector<Curve> pending;
    };
    // the chart view of a dataset that has a curve
    struct Data {
        QCheckBox* legendBox = nullptr; // null until the tab was shown
        ui::ChartSeries* series = nullptr;
        GraphPage* page = nullptr;
    };
    // Parses the record into new datasets (and their curves), then the window takes them whole.
    void parseRecord(verdolux::TVlData* source);
    // Makes the columns of the datasets from first to end as wide as their widest texts at the grid's
    // font (never narrower than 120 pixels) and the value row as tall as the tallest of their cells:
    // each column painted on a canvas that measures as the grid's painter draws. The first fit also
    // fits column 0 and gives the grid the width most of its columns take.
    void fitColumns(size_t first, size_t end);
    // Fits the columns in view that were not fitted yet: a column is measured before it is first seen,
    // so a document of a million readings opens without measuring every column.
    void fitVisibleColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // the curve's points, in seconds for NPQ and LC runs, else in milliseconds
    static std::unique_ptr<ui::ChartSeries> curveSeries(verdolux::TLuxDataset* dataset, const std::vector<int>& times,
                                                        const std::vector<int>& values);
    void addCurve(verdolux::TLuxDataset* dataset, std::unique_ptr<ui::ChartSeries> series);
    void showFrame(GraphPage& page);
    verdolux::TLuxDataset* datasetAt(int column) const;
    // "Index", "Time", "Value", "Description" in column 0; a dataset's number and time text
    std::string cellText(int column, int row) const override;
    std::string descriptionOf(int column) const override;
    // also renames the legend entry of the dataset's curve (its time when the text is empty)
    void setDescriptionOf(int column, const std::string& text) override;

    ko::Ref<verdolux::TVlData> record;
    std::vector<ko::Ref<verdolux::TLuxDataset>> datasets;
    std::map<verdolux::TLuxDataset*, Data> views;
    std::vector<std::unique_ptr<GraphPage>> pages;
    GraphPage* graphPage = nullptr; // the page that received the latest curve
    Drag drag;
    std::vector<bool> fitted; // per dataset: its column has been fitted
    bool fitting = false;     // the widths being set scroll and resize the grid again
    bool fittedOnce = false;  // column 0 and the grid's width for most columns are fitted
};
