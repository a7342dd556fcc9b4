/*
 * Builds a small dialog of fixed size with two kinds of reading to tick, both ticked at first. Ok
 * leads on to the file question, and the caller reads the boxes and the file name after the dialog
 * was accepted.
 */
#include "app/legacy/Wsexport.h"

#include "library/Komath.h"
#include "ui/Guard.h"
#include "ui/Mnemonics.h"
#include "ui/Prompts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <filesystem>

namespace verdolux {

TfmExport::TfmExport(QWidget* owner) : QDialog(owner)
{
    setObjectName("fmExport");
    setWindowTitle("Export");
    setFixedSize(196, 121);

    GroupBox1 = new QGroupBox("Data", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 4, 180, 70);
    cbFt = new QCheckBox("Ft", GroupBox1);
    cbFt->setObjectName("cbFt");
    cbFt->setGeometry(12, 20, 150, 17);
    cbFt->setChecked(true);
    cbQY = new QCheckBox("QY", GroupBox1);
    cbQY->setObjectName("cbQY");
    cbQY->setGeometry(12, 42, 150, 17);
    cbQY->setChecked(true);

    btOk = new QPushButton("Ok", this);
    btOk->setObjectName("btOk");
    btOk->setGeometry(8, 84, 80, 26);
    btOk->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(108, 84, 80, 26);
    connect(btOk, &QPushButton::clicked, this, &TfmExport::btOkClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last, when all the captions it works on exist.
    ui::assignMnemonics(*this);
}

void TfmExport::btOkClick()
{
    // Stays Rejected when the file question is cancelled or raises inside the guard, so done
    // closes the dialog either way and the caller exports nothing.
    int result = QDialog::Rejected;
    ui::guard([&] {
        if (std::optional<std::string> file = ui::chooseSaveFile(ui::exportDialog())) {
            fileName_ = *file;
            result = QDialog::Accepted;
        }
    });
    done(result);
}

} // namespace verdolux
