/*
 * Builds the About dialog once, in its constructor: a picture on the left and a column of texts
 * with an Ok button on the right. The program name comes from the path of the running executable
 * and the version from the file information, so neither is written here. Afterwards the dialog
 * only has to be shown, and Ok accepts it.
 */
#include "app/Wsabout.h"

#include "app/Wsmain.h"
#include "library/Kofileinfo.h"
#include "platform/Paths.h"
#include "ui/Guard.h"
#include "ui/Label.h"
#include "ui/Mnemonics.h"
#include "ui/PictureBox.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QPixmap>
#include <QPushButton>

TfmAbout* fmAbout = nullptr;

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName("fmAbout");
    setWindowTitle("About");
    setFixedSize(458, 244);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without this the white palette colour would not be painted as the background.
    setAutoFillBackground(true);

    ImageAbout = new ui::PictureBox(this, false);
    ImageAbout->setObjectName("ImageAbout");
    ImageAbout->setGeometry(0, 2, 240, 240);

    QFont arial("Arial");
    StaticText1 = ui::plainLabel("Program", this, "StaticText1");
    StaticText1->setFont(arial);
    QFont big("Arial", 24, QFont::Bold);
    lbName = ui::plainLabel(ui::pathToQString(programName(ko::platform::Paths::programFile())), this, "lbName");
    lbName->setFont(big);
    StaticText2 = ui::plainLabel("Version", this, "StaticText2");
    StaticText2->setFont(arial);
    lbVersion = ui::plainLabel(ui::toQString(ko::TFileInfo().getValue("FileVersion")), this, "lbVersion");
    lbVersion->setFont(arial);
    // An empty label of fixed size that keeps its space in the column.
    Image1 = ui::plainLabel(QString(), this, "Image1");
    Image1->setFixedSize(177, 89);
    QFont bold("Arial");
    bold.setBold(true);
    Label1 = ui::plainLabel("Halvorn", this, "Label1");
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);

    auto* text = new QWidget(this);
    // Starts 4 pixels right of the picture and ends 4 short of the dialog's edge: 244 + 210 = 454
    // of 458.
    text->setGeometry(244, 4, 210, 236);
    auto* grid = new QGridLayout(text);
    grid->setContentsMargins(0, 0, 0, 0);
    // The grid moves the widgets from the dialog into text, so their positions count from its
    // corner.
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(lbName, 1, 0);
    grid->addWidget(StaticText2, 2, 0);
    grid->addWidget(lbVersion, 3, 0);
    grid->addWidget(Image1, 4, 0, Qt::AlignHCenter);
    grid->addWidget(Label1, 5, 0);
    grid->addWidget(Button1, 6, 0, Qt::AlignRight);
    grid->setRowStretch(4, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { ui::guard([this] { accept(); }); });
    // Works on the whole dialog, so it comes after the labels and the button have been made.
    ui::assignMnemonics(*this);

    QString picture = ui::pathToQString(ko::platform::Paths::resourceDir() + "/Image/about.bmp");
    // Without the file the box stays empty and the dialog still opens.
    if (QFileInfo(picture).isFile())
        ImageAbout->setPicture(QPixmap(picture));
}
