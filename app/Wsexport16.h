// The "Export Parameters" dialog shown before a text export: how to export (four switches remembered in
// the settings) and which kinds of dataset, then the file name with the overwrite question.
#pragma once

#include <QDialog>

#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace verdolux {
class TLuxDataset;
}

class TfmExport16 : public QDialog {
    Q_OBJECT
public:
    // Loads the four switches from the settings section Export10.
    explicit TfmExport16(QWidget* owner = nullptr);

    // One box per distinct type name of the datasets that have items, in byte order of the names.
    void addDatasetBoxes(const std::vector<verdolux::TLuxDataset*>& datasets);
    std::set<std::string> checkedNames() const;
    // the file chosen after Ok
    const std::string& fileName() const { return fileName_; }

    bool isSelectOnly() const;
    bool isSourceData() const;
    bool isComputedValues() const;
    bool isDescription() const;

    // the dataset-name boxes in creation order
    std::vector<QCheckBox*> datasetBoxes() const;

public slots:
    // Asks for the file (and whether to replace an existing one); only then the dialog ends with OK and
    // the switches are remembered. Otherwise it ends cancelled.
    void btOkClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCheckBox* cbSelectOnly;
    QCheckBox* cbDescription;
    QCheckBox* cbSourceData;
    QCheckBox* cbComputedValues;
    QGroupBox* boxID;
    QPushButton* btOk;
    QPushButton* btCancel;
    std::vector<std::pair<QCheckBox*, std::string>> names;
    std::string fileName_;
};
