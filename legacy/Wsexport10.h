// The export dialog of the windows of generations 10a to 15: how (four switches, three of them
// remembered), what (one kind of value), then the file name with the overwrite question.
#pragma once

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;

namespace verdolux {

class TfmExport10 : public QDialog {
    Q_OBJECT
public:
    // Loads "What", "SelectOnly", "SourceData" and "ComputedValues" from the settings section Export10.
    explicit TfmExport10(QWidget* owner = nullptr);

    void loadSettings();
    void saveSettings();
    // bits 0x01, 0x02, 0x04 and 0x10 from the four boxes
    int optionMask() const;
    // the chosen kind, -1 when none is chosen
    int whatIndex() const;
    // the file chosen after Ok
    const std::string& fileName() const { return fileName_; }

public slots:
    // Ends with OK, the settings stored, only when a file was chosen (and an existing one may be replaced).
    void btOkClick();

public:
    QGroupBox* GroupBox1;
    QCheckBox* cbSelectOnly;
    QCheckBox* cbSourceData;
    QCheckBox* cbComputedValues;
    QCheckBox* cbDescription;
    QGroupBox* rgWhat;
    QButtonGroup* whatGroup; // the radio buttons of rgWhat, ids 0 to 11
    QPushButton* btOk;
    QPushButton* btCancel;

private:
    std::string fileName_;
};

} // namespace verdolux
