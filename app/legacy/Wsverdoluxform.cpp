/*
 * Shows a record's readings in a plain grid, one column per reading with an Ft and a QY row, and
 * exports them through the small dialog. The grid holds no texts: it asks cellText, which works
 * from the readings that fillGrid took from the record.
 */
#include "app/legacy/Wsverdoluxform.h"

#include "app/legacy/Wsexport.h"
#include "legacy/Kooldest.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "records/Kovldata.h"
#include "ui/Prompts.h"
#include "ui/StringGrid.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace verdolux {

TVerdoluxForm::TVerdoluxForm(QWidget* owner, TVlData* rec) : TDataForm(owner), record(ko::Ref<TVlData>::share(rec))
{
    setObjectName("VerdoluxForm");
    setWindowTitle("VerdoluxForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = new ui::StringGrid([this](int column, int row) { return cellText(column, row); }, this);
    Grid->setObjectName("Grid");
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Grid->setFixedCells(1, 1); // the labels and the readings' numbers
    layout->addWidget(Grid);
    fillGrid();
}

TVerdoluxForm::~TVerdoluxForm() = default;

void TVerdoluxForm::fillGrid()
{
    // Taken before the column count is set, since both the count and cellText depend on it.
    readings_ = oldest::readings(*record);
    Grid->setRowCount(3);
    // At least one column stays beside the fixed label column, so a record without readings shows
    // an empty one.
    Grid->setColumnCount(std::max(2, static_cast<int>(readings_.size()) + 1));
}

std::string TVerdoluxForm::cellText(int column, int row) const
{
    if (column == 0)
        return row == 1 ? "Ft" : row == 2 ? "QY" : "";
    const size_t i = static_cast<size_t>(column - 1);
    // Column 1 is reading 0. For a column below 1 the unsigned index wraps, which is why the
    // column itself is tested too.
    if (column < 1 || i >= readings_.size())
        return {};
    if (row == 0)
        return "  " + ko::intToString(column);
    const oldest::TCells cells = oldest::cellsOf(readings_[i]);
    return row == 1 ? cells.ft : row == 2 ? cells.qy : "";
}

bool TVerdoluxForm::isModified() { return record->modified; }

void TVerdoluxForm::saveToFile(const std::string& path)
{
    record->saveTo(path.c_str());
    // Cleared only after the write, so a raise in saveTo leaves the record marked as modified.
    record->modified = false;
}

void TVerdoluxForm::exportData()
{
    TfmExport dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog only gathers the choice; with both boxes cleared it still ends as accepted, so
    // the empty choice is caught here, before a file is opened.
    const bool ft = dialog.cbFt->isChecked(), qy = dialog.cbQY->isChecked();
    if (!ft && !qy) {
        // the file would hold its heading alone
        ui::prompts().message(ui::MsgKind::Warning, "Nothing was exported: no kind of data is ticked under \"Data\".",
                              ui::Buttons::Ok);
        return;
    }
    ko::TAtomicFStream file(dialog.fileName());
    const std::string title = exportTitle();
    // Reads the record anew instead of using the grid's list; the title was made beforehand,
    // outside the worker.
    writeOffThread([&] { oldest::writeExport(file, oldest::readings(*record), title, ft, qy); });
    if (!file.commit())
        ui::prompts().message(ui::MsgKind::Error, "Can not create export file", ui::Buttons::Ok);
}

void TVerdoluxForm::exportJSON(ko::TStream& stream)
{
    // This kind of record has no JSON form, so a fixed text is written in its place.
    const std::string text = oldest::kNoJson;
    stream.write(text.data(), static_cast<int>(text.size()));
}

bool TVerdoluxForm::addData(TVlData* other) { return record->append(*other); }

} // namespace verdolux
