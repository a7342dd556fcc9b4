#include "app/legacy/Wsverdoluxform.h"

#include "app/legacy/Wsexport.h"
#include "legacy/Kooldest.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "records/Kovldata.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace verdolux {

TVerdoluxForm::TVerdoluxForm(QWidget* owner, TVlData* rec) : TDataForm(owner), record(rec)
{
    setObjectName("VerdoluxForm");
    setWindowTitle("VerdoluxForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableWidget(this);
    Grid->setObjectName("Grid");
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    layout->addWidget(Grid);
    record->addRef();
    fillGrid();
}

TVerdoluxForm::~TVerdoluxForm() { record->release(); }

void TVerdoluxForm::fillGrid()
{
    Grid->setColumnCount(2);
    Grid->setRowCount(3);
    Grid->setItem(0, 0, new QTableWidgetItem(""));
    Grid->setItem(1, 0, new QTableWidgetItem("Ft"));
    Grid->setItem(2, 0, new QTableWidgetItem("QY"));
    const std::vector<float> readings = oldest::readings(*record);
    if (readings.empty())
        return;
    Grid->setColumnCount(static_cast<int>(readings.size()) + 1);
    for (size_t i = 0; i < readings.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        const oldest::TCells cells = oldest::cellsOf(readings[i]);
        Grid->setItem(0, column, new QTableWidgetItem("  " + QString::number(column)));
        Grid->setItem(1, column, new QTableWidgetItem(ui::toQString(cells.ft)));
        Grid->setItem(2, column, new QTableWidgetItem(ui::toQString(cells.qy)));
    }
}

bool TVerdoluxForm::isModified() { return record->modified; }

void TVerdoluxForm::saveToFile(const std::string& path)
{
    record->saveTo(path.c_str());
    record->modified = false;
}

void TVerdoluxForm::exportData()
{
    TfmExport dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ko::TMStream buffer;
    oldest::writeExport(buffer, oldest::readings(*record), ui::fromQString(windowTitle()), dialog.cbFt->isChecked(),
                        dialog.cbQY->isChecked());
    std::string error;
    if (!ko::platform::writeFileAtomic(dialog.fileName(),
                                       std::string_view(buffer.data, static_cast<size_t>(buffer.size())), &error))
        ui::prompts().message(ui::MsgKind::Error, "Can not create export file", ui::ButtonsOk);
}

std::string TVerdoluxForm::exportJSON() { return oldest::kNoJson; }

bool TVerdoluxForm::addData(TVlData* other) { return record->append(*other); }

} // namespace verdolux
