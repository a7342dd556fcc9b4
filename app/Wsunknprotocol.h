// The "Unknown protocol" form: an empty frame with Ok and Cancel that the catalogue makes and discards.
#pragma once

#include <QDialog>

class QPushButton;

class TfmUnknProtocol : public QDialog {
    Q_OBJECT
public:
    explicit TfmUnknProtocol(QWidget* owner = nullptr);
    ~TfmUnknProtocol() override = default;

    QPushButton* btOk;
    QPushButton* btCancel;
};

extern TfmUnknProtocol* fmUnknProtocol;
