#include "app/Wsdataform.h"

#include "ui/Job.h"

TDataForm::TDataForm(QWidget* owner) : QWidget(owner)
{
    setWindowTitle("DataForm");
    resize(474, 253);
}

bool TDataForm::attachGPS(verdolux::TGPSData*) { return false; }

void TDataForm::writeOffThread(const std::function<void()>& write)
{
    setEnabled(false);
    try {
        ui::runJob(write);
    } catch (...) {
        setEnabled(true);
        throw;
    }
    setEnabled(true);
}
