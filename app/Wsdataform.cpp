/*
 * Implements what document windows have in common: titling by file name and running an export on
 * another thread while the window is disabled.
 */
#include "app/Wsdataform.h"

#include "ui/Job.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

TDataForm::TDataForm(QWidget* owner) : QWidget(owner)
{
    setWindowTitle("DataForm");
    resize(474, 253);
}

bool TDataForm::attachGPS(verdolux::TGPSData*) { return false; }

void TDataForm::setFileName(const std::string& path)
{
    fileName_ = path;
    setWindowTitle(ui::pathToQString(path));
}

std::string TDataForm::exportTitle() const
{
    return fileName_.empty() ? ui::fromQString(windowTitle()) : ui::pathToText(fileName_);
}

void TDataForm::writeOffThread(const std::function<void()>& write)
{
    setEnabled(false);
    try {
        ui::runJob(write);
    } catch (...) {
        // The window is enabled again before the error goes on, or a failed export would leave it
        // unusable.
        setEnabled(true);
        throw;
    }
    setEnabled(true);
}
