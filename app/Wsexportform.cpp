/*
 * Builds the common part of the export dialogs and runs their Ok button. A derived constructor
 * passes in the layout and then calls loadSwitches; Ok asks for a file, keeps its name and has the
 * derived saveSettings store the choices. Cancel closes the dialog without storing anything.
 */
#include "app/Wsexportform.h"

#include "library/IniRegistry.h"
#include "ui/Guard.h"
#include "ui/Prompts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>

namespace {

QCheckBox* makeBox(const char* name, const char* caption, QWidget* parent, int x, int y, int width)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(x, y, width, 17);
    return box;
}

} // namespace

TExportForm::TExportForm(QWidget* owner, const char* name, const char* title, const HowLayout& how) : QDialog(owner)
{
    setObjectName(name);
    setWindowTitle(title);

    GroupBox1 = new QGroupBox("How", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(0, 0, how.width, how.height);
    // The left column starts at x 10 and the right one at 180, so boxWidth should stay within 170
    // or the boxes overlap.
    cbSelectOnly = makeBox("cbSelectOnly", "Selected Only", GroupBox1, 10, 16, how.boxWidth);
    cbDescription = makeBox("cbDescription", "Description", GroupBox1, 180, 16, how.boxWidth);
    cbSourceData = makeBox("cbSourceData", "Source Data", GroupBox1, 10, how.lowerRow, how.boxWidth);
    cbComputedValues = makeBox("cbComputedValues", "Computed Values", GroupBox1, 180, how.lowerRow, how.boxWidth);

    btOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Ok", this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    btCancel->setObjectName("btCancel");
    connect(btOk, &QPushButton::clicked, this, &TExportForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The Description switch is left out, so a dialog that remembers it has to read and write it
// itself. On a first run only Source Data is ticked.
void TExportForm::loadSwitches()
{
    ko::platform::IniRegistry reg;
    cbSelectOnly->setChecked(reg.readBool(kSection, "SelectOnly", false));
    cbSourceData->setChecked(reg.readBool(kSection, "SourceData", true));
    cbComputedValues->setChecked(reg.readBool(kSection, "ComputedValues", false));
}

void TExportForm::saveSwitches()
{
    ko::platform::IniRegistry reg;
    reg.writeBool(kSection, "SelectOnly", cbSelectOnly->isChecked());
    reg.writeBool(kSection, "SourceData", cbSourceData->isChecked());
    reg.writeBool(kSection, "ComputedValues", cbComputedValues->isChecked());
}

void TExportForm::btOkClick()
{
    // Declared outside the guarded block so that the result is still known when the dialog is
    // closed below. It stays false when the question is cancelled or raises an error.
    bool chosen = false;
    ui::guard([&] {
        const std::optional<std::string> file = ui::chooseSaveFile(ui::exportDialog());
        chosen = file.has_value();
        if (chosen) {
            fileName_ = *file;
            saveSettings();
        }
    });
    done(chosen ? QDialog::Accepted : QDialog::Rejected);
}
