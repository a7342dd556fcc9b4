/*
 * Adds a list of twelve kinds of value, of which one is chosen, to the shared export form and
 * keeps the choice in the settings. The position in the list is at once the button's id, the
 * stored number and the result of whatIndex, so reordering the items changes what a stored number
 * selects.
 */
#include "app/legacy/Wsexport10.h"

#include "app/legacy/Wsexport.h"
#include "legacy/Koluxprotocol.h"
#include "library/IniRegistry.h"
#include "ui/Mnemonics.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace verdolux {

TfmExport10::TfmExport10(QWidget* owner)
    : TExportForm(owner, "fmExport10", "Export", {.width = 342, .height = 62, .lowerRow = 38, .boxWidth = 150})
{
    setFixedSize(342, 302);

    static const char* const items[] = {
        "Ft", "Qy", "Measuring By Protocol", "NDVI", "PRI", "QLEDX", "OD", "N", "PAR", "ALAI", "BWI", "PAR-ID"};
    rgWhat = new QGroupBox("What", this);
    rgWhat->setObjectName("rgWhat");
    rgWhat->setGeometry(0, 66, 342, 190);
    whatGroup = new QButtonGroup(this);
    for (int i = 0; i < 12; ++i) {
        auto* button = new QRadioButton(items[i], rgWhat);
        button->setObjectName(QString("rgWhat%1").arg(i));
        // Two columns of six: item 7 lands in column 1, row 1, at 175, 47.
        button->setGeometry(10 + (i / 6) * 165, 20 + (i % 6) * 27, 160, 20);
        whatGroup->addButton(button, i);
    }

    btOk->setGeometry(10, 266, 90, 26);
    btCancel->setGeometry(242, 266, 90, 26);

    // Needs the buttons made above, as the stored choice is looked up by id.
    loadSettings();
    ui::assignMnemonics(*this);
}

void TfmExport10::loadSettings()
{
    ko::platform::IniRegistry reg;
    // an index outside the list selects nothing
    if (QAbstractButton* button = whatGroup->button(reg.readInteger(kSection, "What", 0)))
        button->setChecked(true);
    loadSwitches();
}

void TfmExport10::saveSettings()
{
    // With nothing chosen this stores -1, for which loadSettings finds no button.
    ko::platform::IniRegistry().writeInteger(kSection, "What", whatIndex());
    saveSwitches();
}

int TfmExport10::optionMask() const
{
    // Each ticked box sets its own bit; all four together give 0x17.
    return (cbSelectOnly->isChecked() ? 0x01 : 0) | (cbSourceData->isChecked() ? kSourceData : 0) |
           (cbComputedValues->isChecked() ? kComputedValues : 0) |
           (cbDescription->isChecked() ? kDescriptionColumn : 0);
}

int TfmExport10::whatIndex() const { return whatGroup->checkedId(); }

} // namespace verdolux
