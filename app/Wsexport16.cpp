#include "app/Wsexport16.h"

#include "dataset/koLuxData.h"
#include "library/Komath.h"
#include "platform/IniRegistry.h"
#include "ui/Guard.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kSection = "Export10";

QCheckBox* makeBox(const char* name, const char* caption, QWidget* parent, int x, int y)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(x, y, 140, 17);
    return box;
}

} // namespace

TfmExport16::TfmExport16(QWidget* owner) : QDialog(owner)
{
    setObjectName("fmExport16");
    setWindowTitle("Export Parameters");
    setFont(QFont("Tahoma"));
    resize(338, 260);

    auto* how = new QGroupBox("How", this);
    how->setObjectName("GroupBox1");
    how->setGeometry(0, 0, 338, 57);
    cbSelectOnly = makeBox("cbSelectOnly", "Selected Only", how, 10, 16);
    cbDescription = makeBox("cbDescription", "Description", how, 180, 16);
    cbSourceData = makeBox("cbSourceData", "Source Data", how, 10, 34);
    cbComputedValues = makeBox("cbComputedValues", "Computed Values", how, 180, 34);

    boxID = new QGroupBox("What", this);
    boxID->setObjectName("boxID");

    btOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Ok", this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    btCancel->setObjectName("btCancel");
    connect(btOk, &QPushButton::clicked, this, &TfmExport16::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    ko::platform::IniRegistry reg;
    cbSelectOnly->setChecked(reg.readBool(kSection, "SelectOnly", false));
    cbSourceData->setChecked(reg.readBool(kSection, "SourceData", true));
    cbComputedValues->setChecked(reg.readBool(kSection, "ComputedValues", false));
    cbDescription->setChecked(reg.readBool(kSection, "Description", false));
}

void TfmExport16::addDatasetBoxes(const std::vector<verdolux::TLuxDataset*>& datasets)
{
    std::set<std::string> types;
    for (const verdolux::TLuxDataset* dataset : datasets)
        if (!dataset->isEmpty())
            types.insert(dataset->typeName());
    int n = 0;
    for (const std::string& type : types) {
        auto* box = new QCheckBox(ui::toQString(type), boxID);
        box->setObjectName(QString("boxID%1").arg(n));
        box->setGeometry((n % 3) * 120 + 10, (n / 3) * 20 + 20, 100, 17);
        box->setChecked(false);
        names.emplace_back(box, type);
        ++n;
    }
    const int lastRow = types.empty() ? 0 : (n - 1) / 3;
    resize(width(), lastRow * 25 + 180);
}

std::set<std::string> TfmExport16::checkedNames() const
{
    std::set<std::string> checked;
    for (const auto& [box, name] : names)
        if (box->isChecked())
            checked.insert(name);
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

void TfmExport16::btOkClick()
{
    int result = QDialog::Rejected;
    ui::guard([&] {
        std::optional<std::string> file = ui::chooseSaveFile(ui::exportDialog());
        if (!file)
            return;
        fileName_ = *file;
        result = QDialog::Accepted;
        ko::platform::IniRegistry reg;
        reg.writeBool(kSection, "SelectOnly", isSelectOnly());
        reg.writeBool(kSection, "SourceData", isSourceData());
        reg.writeBool(kSection, "ComputedValues", isComputedValues());
        reg.writeBool(kSection, "Description", isDescription());
    });
    done(result);
}

void TfmExport16::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    boxID->setGeometry(0, 57, w, std::max(0, h - 57 - 40));
    btOk->setGeometry(10, h - 33, 90, 26);
    btCancel->setGeometry(w - 100, h - 33, 90, 26);
}
