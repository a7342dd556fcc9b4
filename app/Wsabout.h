// The About box: program name, file version and picture.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
namespace ui {
class PictureBox;
}

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* owner = nullptr);
    ~TfmAbout() override = default;

    // Qt's parent chain owns these widgets: they go with the dialog and are not deleted singly.
    ui::PictureBox* ImageAbout;
    QLabel* StaticText1;
    QLabel* lbName;
    QLabel* StaticText2;
    QLabel* lbVersion;
    QLabel* Image1;
    QLabel* Label1;
    QPushButton* Button1;
};

// Null before createForms and again after destroyForms.
extern TfmAbout* fmAbout;
