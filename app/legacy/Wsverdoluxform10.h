// The document window of generations 10a to 15: one grid column per value of the older model, a notes
// tab and chart tabs for the curves of protocol measurements.
#pragma once

#include "app/Wsdocform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;

namespace verdolux {

class TAnyValue;
class TChartCurve;
class TMeasureValue;
class TValueList10a;
class TVerdoluxRecord10a;

class TVerdoluxForm10a : public TDocumentForm {
    Q_OBJECT
public:
    // Parses the record (a generation 10a to 1.5 one); raises when it cannot.
    TVerdoluxForm10a(QWidget* owner, TVerdoluxRecord10a* record);
    ~TVerdoluxForm10a() override;

    void exportData() override;
    void exportJSON(ko::TStream& stream) override;
    // On a failed parse nothing of the other record stays: "Data from device is wrong" and false.
    bool addData(TVlData* record) override;
    TVlData* getData() override;
    bool attachGPS(TGPSData* track) override;
    TPositionCount positions(const TGPSData& track) override;

    // Writes the export chosen by `what` (0 "Ft" ... 11 "PAR-ID") to the file, replacing it whole.
    void writeExport(const std::string& fileName, int what, int options);

    const std::vector<TAnyValue*>& values() const;
    // the legend box of a measurement's curve, null without one
    QCheckBox* legendBox(const TMeasureValue* value) const;
    TFrameGraf* graphFrame() const { return graphFrame_; }

    int rowIndex = 0, rowTime = 1, rowGPS = 2, rowID = 2, rowValue = 3, rowDescription = 4;
    bool gpsVisible = false;

    void GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused) override;
    void GridMouseDown(Qt::MouseButton button, int x, int y) override;
    void GridMouseMove(Qt::MouseButtons buttons, int x, int y) override;
    void GridMouseUp(int x, int y) override;
    void GridDblClick() override;
    void NotesExit() override;

private:
    struct Curve {
        TMeasureValue* value;
        std::string caption;
    };
    void parse(TVerdoluxRecord10a& source);
    void setColumnCount();
    // the row labels in column 0; a value's number, time, position and name
    std::string cellText(int column, int row) const override;
    void drawCurve(TMeasureValue& value, const std::string& caption);
    TAnyValue* valueAt(int column) const;
    std::string descriptionOf(int column) const override;
    // also renames the legend entry of a protocol measurement's curve
    void setDescriptionOf(int column, const std::string& text) override;
    TMeasureValue* currentMeasure() const;

    std::unique_ptr<TValueList10a> list;
    std::vector<Curve> curves_; // drawn once their parse succeeded
    std::vector<std::unique_ptr<TChartCurve>> series_;
    std::map<const TMeasureValue*, QCheckBox*> legends_;
    TFrameGraf* graphFrame_ = nullptr;
    QWidget* graphTab_ = nullptr;
    Drag drag;
};

} // namespace verdolux
