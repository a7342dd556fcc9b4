#include "app/Wsdataform.h"

TDataForm::TDataForm(QWidget* owner) : QWidget(owner)
{
    setWindowTitle("DataForm");
    resize(474, 253);
}

bool TDataForm::attachGPS(verdolux::TGPSData*) { return false; }
