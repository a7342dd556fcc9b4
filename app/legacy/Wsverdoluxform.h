// The document window of the oldest record generation: its float readings in a grid of three rows, and
// their text export.
#pragma once

#include "app/Wsdataform.h"
#include "library/Kobase.h"

#include <vector>

namespace ui {
class StringGrid;
}

namespace verdolux {

class TVerdoluxForm : public TDataForm {
    Q_OBJECT
public:
    // Keeps a reference on the record and fills the grid from its readings.
    TVerdoluxForm(QWidget* owner, TVlData* record);
    ~TVerdoluxForm() override;

    bool isModified() override;
    void saveToFile(const std::string& path) override;
    void exportData() override;
    // "Not implemented for this version"
    void exportJSON(ko::TStream& stream) override;
    // appends the other record's bytes; the grid keeps the readings it was built with
    bool addData(TVlData* record) override;
    TVlData* getData() override { return record.get(); }

    ui::StringGrid* grid() const { return Grid; }

private:
    void fillGrid();
    // "Ft" and "QY" in column 0; a reading's number and its text in the row of its kind
    std::string cellText(int column, int row) const;

    ko::Ref<TVlData> record;
    std::vector<float> readings_; // as the grid was built
    ui::StringGrid* Grid;
};

} // namespace verdolux
