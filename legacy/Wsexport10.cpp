/*
 * Builds the export dialog, restores the last choices into it and gives the caller a file name, a
 * kind number and an option mask. The constructor creates the widgets first and ends with
 * loadSettings, which sets their states and so needs them to exist. Ok asks for a file and stores
 * the choices only when one was given. The widgets themselves hold the choices, so the mask and
 * the kind are computed from them when the caller asks, after exec has returned.
 */
#include "legacy/Wsexport10.h"

#include "ui/Prompts.h"

#include "legacy/Koluxprotocol.h"
#include "legacy/Wsexport.h"
#include "platform/IniRegistry.h"
#include "ui/Guard.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace verdolux {

namespace {

constexpr const char* kSection = "Export10";

// The parent owns the box; x and y count from the parent's corner, and each box has the same size.
QCheckBox* makeBox(const char* name, const char* caption, QWidget* parent, int x, int y)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(x, y, 150, 17);
    return box;
}

} // namespace

TfmExport10::TfmExport10(QWidget* owner) : QDialog(owner)
{
    setObjectName("fmExport10");
    setWindowTitle("Export");
    setFixedSize(342, 302);

    GroupBox1 = new QGroupBox("How", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(0, 0, 342, 62);
    cbSelectOnly = makeBox("cbSelectOnly", "Selected Only", GroupBox1, 10, 16);
    cbDescription = makeBox("cbDescription", "Description", GroupBox1, 180, 16);
    cbSourceData = makeBox("cbSourceData", "Source Data", GroupBox1, 10, 38);
    cbComputedValues = makeBox("cbComputedValues", "Computed Values", GroupBox1, 180, 38);

    // The position in this list is the button's id, the number stored under "What" and the kind
    // passed to the export, so reordering the entries would change what stored settings mean.
    static const char* const items[] = {"Ft",  "Qy", "Measuring By Protocol", "NDVI", "PRI", "QLEDX",
                                        "OD",  "N",  "PAR",                   "ALAI", "BWI", "PAR-ID"};
    rgWhat = new QGroupBox("What", this);
    rgWhat->setObjectName("rgWhat");
    rgWhat->setGeometry(0, 66, 342, 190);
    whatGroup = new QButtonGroup(this);
    // Two columns of six: button 8 ("PAR") has column 8 / 6 = 1 and row 8 % 6 = 2, so it sits at x
    // 175, y 74.
    for (int i = 0; i < 12; ++i) {
        auto* button = new QRadioButton(items[i], rgWhat);
        button->setObjectName(QString("rgWhat%1").arg(i));
        button->setGeometry(10 + (i / 6) * 165, 20 + (i % 6) * 27, 160, 20);
        whatGroup->addButton(button, i);
    }

    btOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Ok", this);
    btOk->setObjectName("btOk");
    btOk->setGeometry(10, 266, 90, 26);
    btOk->setDefault(true);
    btCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    btCancel->setObjectName("btCancel");
    btCancel->setGeometry(242, 266, 90, 26);
    connect(btOk, &QPushButton::clicked, this, &TfmExport10::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    loadSettings();
}

void TfmExport10::loadSettings()
{
    ko::platform::IniRegistry reg;
    // an index outside the list selects nothing
    if (QAbstractButton* button = whatGroup->button(reg.readInteger(kSection, "What", 0)))
        button->setChecked(true);
    cbSelectOnly->setChecked(reg.readBool(kSection, "SelectOnly", false));
    cbSourceData->setChecked(reg.readBool(kSection, "SourceData", true));
    cbComputedValues->setChecked(reg.readBool(kSection, "ComputedValues", false));
}

void TfmExport10::saveSettings()
{
    ko::platform::IniRegistry reg;
    // With no button checked this stores -1, which loadSettings finds no button for, so the state
    // survives a reload.
    reg.writeInteger(kSection, "What", whatIndex());
    reg.writeBool(kSection, "SelectOnly", cbSelectOnly->isChecked());
    reg.writeBool(kSection, "SourceData", cbSourceData->isChecked());
    reg.writeBool(kSection, "ComputedValues", cbComputedValues->isChecked());
}

// Source data and description checked, for example, give kSourceData | kDescriptionColumn; the GPS
// bit is not set here but added by the window that opened the dialog.
int TfmExport10::optionMask() const
{
    return (cbSelectOnly->isChecked() ? 0x01 : 0) | (cbSourceData->isChecked() ? kSourceData : 0) |
           (cbComputedValues->isChecked() ? kComputedValues : 0) |
           (cbDescription->isChecked() ? kDescriptionColumn : 0);
}

int TfmExport10::whatIndex() const { return whatGroup->checkedId(); }

void TfmExport10::btOkClick()
{
    // Starts as Rejected, so a cancelled file prompt closes the dialog without an export. It
    // becomes Accepted before the settings are stored, so the chosen file already counts when
    // saveSettings runs.
    int result = QDialog::Rejected;
    ui::guard([&] {
        if (std::optional<std::string> file = ui::chooseSaveFile(ui::exportDialog())) {
            fileName_ = *file;
            result = QDialog::Accepted;
            saveSettings();
        }
    });
    done(result);
}

} // namespace verdolux
