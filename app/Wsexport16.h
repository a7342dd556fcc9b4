// The "Export Parameters" dialog shown before a text export: how to export (four switches remembered in
// the settings) and which kinds of dataset, then the file name with the overwrite question.
#pragma once

#include "app/Wsexportform.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;

namespace verdolux {
class TLuxDataset;
}

class TfmExport16 : public TExportForm {
    Q_OBJECT
public:
    // Loads the four switches from the settings section Export10.
    explicit TfmExport16(QWidget* owner = nullptr);

    // One box per distinct type name of the datasets that have items, in byte order of the names.
    void addDatasetBoxes(const std::vector<verdolux::TLuxDataset*>& datasets);
    std::set<std::string> checkedNames() const;

    bool isSelectOnly() const;
    bool isSourceData() const;
    bool isComputedValues() const;
    bool isDescription() const;

    // the dataset-name boxes in creation order
    std::vector<QCheckBox*> datasetBoxes() const;

protected:
    // the four switches
    void saveSettings() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGroupBox* boxID;
    std::vector<std::pair<QCheckBox*, std::string>> names;
};
