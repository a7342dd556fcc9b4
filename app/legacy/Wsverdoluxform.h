// The document window of the oldest record generation: its float readings in a grid of three rows, and
// their text export.
#pragma once

#include "app/Wsdataform.h"

class QTableWidget;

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
    std::string exportJSON() override;
    // appends the other record's bytes; the grid keeps the readings it was built with
    bool addData(TVlData* record) override;
    TVlData* getData() override { return record; }

    QTableWidget* grid() const { return Grid; }

private:
    void fillGrid();

    TVlData* record;
    QTableWidget* Grid;
};

} // namespace verdolux
