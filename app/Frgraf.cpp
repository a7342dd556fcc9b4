/*
 * Shows curves in a chart beside a scrolled legend and keeps the two in step. A series goes to the
 * chart first; the pointer the chart hands back is stored with its check box in rows, the one link
 * between them. Later actions run through the check boxes: a click, or the On/Off button setting
 * each box, raises toggled, and legendClick then shows or hides the curve. The logarithmic scale
 * likewise follows its own box.
 */
#include "app/Frgraf.h"

#include "ui/Guard.h"
#include "ui/Label.h"
#include "ui/QtCanvas.h"
#include "ui/Text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Holds the state the next On/Off press will apply, not the one last applied.
bool TFrameGraf::onOff = false;

// 0x00BBGGRR: blue, lime, red, cyan, fuchsia, yellow, then mixed and dark shades
const ko::TColor TFrameGraf::kPalette[kPaletteSize] = {
    0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0xFF0080, 0x80FF00, 0x00FF80, 0x8000FF,
    0x0080FF, 0xFF8080, 0x80FF80, 0x8080FF, 0x800000, 0x008000, 0x000080, 0x008080, 0x800080, 0x808000,
};

namespace {

constexpr int kPanelWidth = 155;
} // namespace

// Scale and box are both set to logarithmic before the signal is connected, so they start in step
// without the slot running.
TFrameGraf::TFrameGraf(QWidget* owner) : QFrame(owner)
{
    setObjectName("FrameGraf");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Chart1 = new ui::ChartView(this);
    Chart1->setObjectName("Chart1");
    Chart1->setLogarithmic(true);
    Chart1->setBottomTitle("[ms]");
    // The resize handler uses SpeedButton1 and cbLogarithmic, so both must exist before the chart
    // gets its first resize event.
    Chart1->installEventFilter(this);
    layout->addWidget(Chart1, 1);

    SpeedButton1 = new QToolButton(Chart1);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText("On/Off");
    SpeedButton1->setFixedSize(47, 30);
    SpeedButton1->setCheckable(true);
    SpeedButton1->setChecked(true);
    // a group of its own keeps the button shown pressed
    onOffGroup = new QButtonGroup(this);
    onOffGroup->setExclusive(true);
    onOffGroup->addButton(SpeedButton1);
    // clicked, not toggled: in an exclusive group a press on the checked button changes no state,
    // so toggled would stay silent.
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrameGraf::SpeedButton1Click);

    cbLogarithmic = new QCheckBox("Logarithmic", Chart1);
    cbLogarithmic->setObjectName("cbLogarithmic");
    cbLogarithmic->setChecked(true);
    cbLogarithmic->adjustSize();
    connect(cbLogarithmic, &QCheckBox::toggled, this, &TFrameGraf::cbLogarithmicClick);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(kPanelWidth);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    scBox = new QScrollArea(Panel1);
    scBox->setObjectName("scBox");
    scBox->setFrameShape(QFrame::NoFrame);
    scBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    legend = new QWidget;
    legend->resize(kPanelWidth, 0);
    // The scroll area takes ownership and, not being set resizable, leaves the size to
    // addLegendRow.
    scBox->setWidget(legend);
    panelLayout->addWidget(scBox);
    layout->addWidget(Panel1);
}

// Ask before adding the series, as the count picks the colour: with 21 series present, 21 % 21 = 0
// starts again at blue.
ko::TColor TFrameGraf::nextColor() const { return kPalette[Chart1->seriesCount() % kPaletteSize]; }

QCheckBox* TFrameGraf::addSeries(std::unique_ptr<ui::ChartSeries> series, const std::string& unit,
                                 const std::string& caption, bool logarithmic)
{
    QCheckBox* box = attachSeries(std::move(series), caption);
    Chart1->setBottomTitle(unit);
    // toggled fires only on a change; an unchanged box leaves the scale as it is.
    cbLogarithmic->setChecked(logarithmic);
    return box;
}

QCheckBox* TFrameGraf::attachSeries(std::unique_ptr<ui::ChartSeries> series, const std::string& caption)
{
    return addLegendRow(Chart1->addSeries(std::move(series)), caption);
}

QCheckBox* TFrameGraf::addLegendRow(ui::ChartSeries* series, const std::string& caption)
{
    const int n = static_cast<int>(rows.size());
    auto* box = new ui::ElidedCheckBox(ui::plainCaption(ui::toQString(caption)), legend);
    box->setObjectName(QString("legend%1").arg(n));
    box->setChecked(series->isVisible());
    const int h = box->sizeHint().height();
    // rows 5 pixels apart in the scrolled content, wherever the view is scrolled to
    const int top = (h + 5) * n;
    const int width = kPanelWidth - 25 - 5; // the scroll box fills the panel
    box->setGeometry(25, top, width, h);
    auto* shape = new QFrame(legend);
    shape->setGeometry(5, top, 15, h);
    shape->setAutoFillBackground(true);
    QPalette pal = shape->palette();
    pal.setColor(QPalette::Window, ui::toQColor(series->color()));
    shape->setPalette(pal);
    legend->resize(kPanelWidth - 5, top + h + 5);
    // Children added to a parent already on screen stay hidden until shown.
    box->show();
    shape->show();
    connect(box, &QCheckBox::toggled, this, [this, box] { legendClick(box); });
    rows.push_back({box, series});
    return box;
}

std::vector<QCheckBox*> TFrameGraf::legendBoxes() const
{
    std::vector<QCheckBox*> boxes;
    for (const Row& row : rows)
        boxes.push_back(row.box);
    return boxes;
}

void TFrameGraf::legendClick(QCheckBox* box)
{
    ui::guard([&] {
        for (const Row& row : rows)
            if (row.box == box)
                row.series->setVisible(box->isChecked());
    });
}

void TFrameGraf::cbLogarithmicClick()
{
    ui::guard([&] { Chart1->setLogarithmic(cbLogarithmic->isChecked()); });
}

void TFrameGraf::SpeedButton1Click()
{
    ui::guard([&] {
        // The first press of a run reads false and hides the curves; the next, in whichever frame,
        // shows them.
        const bool state = onOff;
        for (const Row& row : rows)
            row.box->setChecked(state);
        onOff = !state;
    });
}

bool TFrameGraf::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Chart1 && event->type() == QEvent::Resize)
        placeChartButtons();
    // The base answer lets the event go on, so the chart still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

void TFrameGraf::placeChartButtons()
{
    // the axis labels stay above the button and the box
    Chart1->setBottomBand(std::max(SpeedButton1->height(), cbLogarithmic->height()));
    SpeedButton1->move(Chart1->width() - SpeedButton1->width(), Chart1->height() - SpeedButton1->height());
    cbLogarithmic->move(0, Chart1->height() - cbLogarithmic->height());
}
