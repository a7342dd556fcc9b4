// What the export dialogs of the document windows share: the "How" box with its four switches, Ok and
// Cancel, and Ok's question for the file (and whether an existing one may be replaced). Each dialog keeps
// its own sizes, its "What" box and what it remembers in the settings section Export10.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;

class TExportForm : public QDialog {
    Q_OBJECT
public:
    // the file chosen after Ok
    const std::string& fileName() const { return fileName_; }

    QGroupBox* GroupBox1;
    QCheckBox* cbSelectOnly;
    QCheckBox* cbDescription;
    QCheckBox* cbSourceData;
    QCheckBox* cbComputedValues;
    QPushButton* btOk;
    QPushButton* btCancel;

public slots:
    // Only when a file was chosen (and an existing one may be replaced) the dialog ends with OK and the
    // settings are stored; otherwise it ends cancelled.
    void btOkClick();

protected:
    // where the "How" box and its switches go
    struct HowLayout {
        int width, height, lowerRow, boxWidth;
    };
    TExportForm(QWidget* owner, const char* name, const char* title, const HowLayout& how);

    virtual void saveSettings() = 0;
    // the switches both dialogs remember: "SelectOnly", "SourceData", "ComputedValues"
    void loadSwitches();
    void saveSwitches();

    static constexpr const char* kSection = "Export10";

private:
    std::string fileName_;
};
