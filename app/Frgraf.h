// The chart frame of a graph tab: a chart with a legend of its own (one row per curve with a check box
// that shows or hides it and a box in its colour), a "Logarithmic" switch and an "On/Off" button.
#pragma once

#include "ui/ChartView.h"

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QScrollArea;
class QToolButton;

class TFrameGraf : public QFrame {
    Q_OBJECT
public:
    explicit TFrameGraf(QWidget* owner = nullptr);

    // The palette colour for the series about to be added; changes nothing.
    ko::TColor nextColor() const;
    // Adds the series with its legend row, sets the bottom axis title and the "Logarithmic" box (the axis
    // follows the box); returns the row's check box.
    QCheckBox* addSeries(std::unique_ptr<ui::ChartSeries> series, const std::string& unit, const std::string& caption,
                         bool logarithmic);
    // Adds the series with its legend row and leaves the axis alone.
    QCheckBox* attachSeries(std::unique_ptr<ui::ChartSeries> series, const std::string& caption);

    ui::ChartView* chart() const { return Chart1; }
    QCheckBox* logarithmicBox() const { return cbLogarithmic; }
    QToolButton* onOffButton() const { return SpeedButton1; }
    // the legend check boxes in the order the series came
    std::vector<QCheckBox*> legendBoxes() const;

    // The On/Off state shared by every chart frame; false at program start.
    static bool onOff;

    static constexpr int kPaletteSize = 21;
    static const ko::TColor kPalette[kPaletteSize];

public slots:
    void legendClick(QCheckBox* box);
    void cbLogarithmicClick();
    void SpeedButton1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* addLegendRow(ui::ChartSeries* series, const std::string& caption);
    void placeChartButtons();

    struct Row {
        QCheckBox* box;
        ui::ChartSeries* series;
    };

    ui::ChartView* Chart1;
    QToolButton* SpeedButton1;
    QButtonGroup* onOffGroup;
    QCheckBox* cbLogarithmic;
    QWidget* Panel1;
    QScrollArea* scBox;
    QWidget* legend; // the scrolled content of scBox
    std::vector<Row> rows;
};
