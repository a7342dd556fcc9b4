/*
 * Fills the export dialog with one check box per type of non-empty dataset and reports which are
 * ticked. The constructor restores the switches, addDatasetBoxes then adds the boxes and sizes the
 * window to them, and after a file is chosen the base class calls saveSettings. The ticks on the
 * type boxes are not stored.
 */
#include "app/Wsexport16.h"

#include "dataset/koLuxData.h"
#include "library/IniRegistry.h"
#include "ui/Mnemonics.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

TfmExport16::TfmExport16(QWidget* owner)
    : TExportForm(owner, "fmExport16", "Export Parameters",
                  {.width = 338, .height = 57, .lowerRow = 34, .boxWidth = 140})
{
    setFont(QFont("Tahoma"));
    resize(338, 260);
    boxID = new QGroupBox("What", this);
    boxID->setObjectName("boxID");
    loadSwitches();
    cbDescription->setChecked(ko::platform::IniRegistry().readBool(kSection, "Description", false));
    ui::assignMnemonics(*this);
}

void TfmExport16::addDatasetBoxes(const std::vector<verdolux::TLuxDataset*>& datasets)
{
    // The set removes duplicate type names and fixes the order of the boxes.
    std::set<std::string> types;
    for (const verdolux::TLuxDataset* dataset : datasets)
        if (!dataset->isEmpty())
            types.insert(dataset->typeName());
    int n = 0;
    for (const std::string& type : types) {
        auto* box = new QCheckBox(ui::plainCaption(ui::toQString(type)), boxID);
        box->setObjectName(QString("boxID%1").arg(n));
        // Three boxes to a row: box 4 is in column 1 of row 1, at x 130, y 40.
        box->setGeometry((n % 3) * 120 + 10, (n / 3) * 20 + 20, 100, 17);
        box->setChecked(false);
        names.emplace_back(box, type);
        ++n;
    }
    // Seven types end in row 2, giving a height of 2 * 25 + 180 = 230.
    const int lastRow = types.empty() ? 0 : (n - 1) / 3;
    resize(width(), lastRow * 25 + 180);
    ui::assignMnemonics(*this);
}

std::set<std::string> TfmExport16::checkedNames() const
{
    std::set<std::string> checked;
    for (const auto& [box, name] : names)
        if (box->isChecked())
            checked.insert(name);
    // These are the stored type names, not the captions, which may have been altered for display.
    return checked;
}

std::vector<QCheckBox*> TfmExport16::datasetBoxes() const
{
    std::vector<QCheckBox*> boxes;
    for (const auto& entry : names)
        boxes.push_back(entry.first);
    return boxes;
}

bool TfmExport16::isSelectOnly() const { return cbSelectOnly->isChecked(); }
bool TfmExport16::isSourceData() const { return cbSourceData->isChecked(); }
bool TfmExport16::isComputedValues() const { return cbComputedValues->isChecked(); }
bool TfmExport16::isDescription() const { return cbDescription->isChecked(); }

void TfmExport16::saveSettings()
{
    saveSwitches();
    ko::platform::IniRegistry().writeBool(kSection, "Description", isDescription());
}

void TfmExport16::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    // Keeps 57 pixels for the "How" box above and 40 for the buttons below; the maximum prevents a
    // negative height.
    boxID->setGeometry(0, 57, w, std::max(0, h - 57 - 40));
    btOk->setGeometry(10, h - 33, 90, 26);
    btCancel->setGeometry(w - 100, h - 33, 90, 26);
}
