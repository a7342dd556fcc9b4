/*
 * Shows the program's settings and stores them when Ok is pressed. The constructor builds the
 * controls and then fills them from the registry wrapper; btOkClick writes the same entries back
 * and passes the timeout to the device code. The section names, entry names and locations used for
 * reading and writing have to match, or a setting would not come back the next time. Cancel writes
 * nothing.
 */
#include "app/Wsgeneral.h"

#include "app/LmEdit.h"
#include "device/Kovldevice.h"
#include "library/IniRegistry.h"
#include "ui/Guard.h"
#include "ui/Label.h"
#include "ui/Mnemonics.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The constructor does not set this pointer, so the code that makes the dialog has to, and users
// must expect null before that.
TfmGeneral* fmGeneral = nullptr;

namespace {

using ko::platform::IniRegistry;

// Holds every setting of this dialog except the timeout, which is kept in the default location of
// IniRegistry.
constexpr const char* kGeneralKey = "Software\\Halvorn\\Verdolux\\General";

QCheckBox* checkBox(const char* name, const char* caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QGroupBox* groupBox(const char* name, const char* caption, QWidget* parent)
{
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    return group;
}

} // namespace

TfmGeneral::TfmGeneral(QWidget* owner) : QDialog(owner)
{
    setObjectName("fmGeneral");
    setWindowTitle("Settings");
    setMinimumSize(267, 214);

    auto* group1 = groupBox("GroupBox1", "After Download", this);
    cbMemoryErase = checkBox("cbMemoryErase", "Memory Erase", group1);
    (new QVBoxLayout(group1))->addWidget(cbMemoryErase);

    auto* group2 = groupBox("GroupBox2", "Comm Speed", this);
    cbSpeedUp = checkBox("cbSpeedUp", "Speed Up", group2);
    // The box cannot be changed here, but its stored value is still shown and written back on Ok,
    // so it survives.
    cbSpeedUp->setEnabled(false);
    IntEditTimeout = new TIntEdit(group2);
    IntEditTimeout->setObjectName("IntEditTimeout");
    // The timeout is limited to 1 to 20, both ends included.
    IntEditTimeout->checkRange = true;
    IntEditTimeout->setMinValue(1);
    IntEditTimeout->setMaxValue(20);
    auto* group2Layout = new QGridLayout(group2);
    group2Layout->addWidget(cbSpeedUp, 0, 0, 1, 2);
    group2Layout->addWidget(ui::plainLabel("Timeout", group2, "lbTimeout"), 1, 0);
    group2Layout->addWidget(IntEditTimeout, 1, 1);

    auto* group3 = groupBox("GroupBox3", "Data", this);
    cbInverted = checkBox("cbInverted", "Inverted", group3);
    cbAddToOpened = checkBox("cbAddToOpened", "Add to opened", group3);
    cbVisibleGPS = checkBox("cbVisibleGPS", "GPS Visible", group3);
    auto* group3Layout = new QVBoxLayout(group3);
    group3Layout->addWidget(cbInverted);
    group3Layout->addWidget(cbAddToOpened);
    group3Layout->addWidget(cbVisibleGPS);

    auto* group4 = groupBox("GroupBox4", "Graf", this);
    cbSingleGraf = checkBox("cbSingleGraf", "Single", group4);
    (new QVBoxLayout(group4))->addWidget(cbSingleGraf);

    btOk = new QPushButton("Ok   ", this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btCancel = new QPushButton("Cancel", this);
    btCancel->setObjectName("btCancel");

    auto* grid = new QGridLayout(this);
    grid->addWidget(group1, 0, 0);
    grid->addWidget(group2, 1, 0);
    grid->addWidget(group3, 0, 1);
    grid->addWidget(group4, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);

    // The handlers run guarded because an exception must not leave a slot and travel into Qt's
    // event loop.
    connect(btOk, &QPushButton::clicked, this, [this] { ui::guard([this] { btOkClick(); }); });
    connect(btCancel, &QPushButton::clicked, this, [this] { ui::guard([this] { reject(); }); });
    ui::assignMnemonics(*this);

    // Read only now, since the controls have to exist first. Each default applies when the entry
    // is missing: on a first run only "Add to opened" is ticked and the timeout is 1.
    IniRegistry general(kGeneralKey);
    cbMemoryErase->setChecked(general.readBool("AfterDownload", "MemoryErase", false));
    cbSpeedUp->setChecked(general.readBool("CommSpeed", "SpeedUp", false));
    cbInverted->setChecked(general.readBool("Data", "Inverted", false));
    cbAddToOpened->setChecked(general.readBool("Data", "AddToOpened", true));
    cbSingleGraf->setChecked(general.readBool("Graph", "Single", false));
    cbVisibleGPS->setChecked(general.readBool("GPS", "Visible", false));
    IntEditTimeout->setValue(IniRegistry().readInteger("Config", "TimeOut", 1));
}

// This and the following getters read the check boxes, not the stored settings. They work without
// the dialog ever being shown, because the constructor has already filled the boxes.
bool TfmGeneral::isInverted() const { return cbInverted->isChecked(); }
bool TfmGeneral::isAddToOpened() const { return cbAddToOpened->isChecked(); }
bool TfmGeneral::isSingleGraph() const { return cbSingleGraf->isChecked(); }
bool TfmGeneral::isMemoryErase() const { return cbMemoryErase->isChecked(); }
bool TfmGeneral::isGPSVisible() const { return cbVisibleGPS->isChecked(); }

// Every entry is written, changed or not. accept() comes last, so an error on the way leaves the
// dialog open instead of reporting success.
void TfmGeneral::btOkClick()
{
    IniRegistry general(kGeneralKey);
    general.writeBool("AfterDownload", "MemoryErase", cbMemoryErase->isChecked());
    general.writeBool("CommSpeed", "SpeedUp", cbSpeedUp->isChecked());
    general.writeBool("Data", "Inverted", cbInverted->isChecked());
    general.writeBool("Data", "AddToOpened", cbAddToOpened->isChecked());
    general.writeBool("Graph", "Single", cbSingleGraf->isChecked());
    general.writeBool("GPS", "Visible", cbVisibleGPS->isChecked());
    int timeOut = IntEditTimeout->value();
    IniRegistry().writeInteger("Config", "TimeOut", timeOut);
    // The device code's variable is set as well, so the new timeout does not depend on the setting
    // being read again.
    verdolux::commTimeOut = timeOut;
    accept();
}
