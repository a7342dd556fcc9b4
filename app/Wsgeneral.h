// The Settings dialog, and at the same time the user settings in force: the getters read its boxes.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class TIntEdit;

class TfmGeneral : public QDialog {
    Q_OBJECT
public:
    // builds the dialog and loads every setting from the settings file
    explicit TfmGeneral(QWidget* owner = nullptr);
    ~TfmGeneral() override = default;

    bool isInverted() const;
    bool isAddToOpened() const;
    bool isSingleGraph() const;
    bool isMemoryErase() const;
    bool isGPSVisible() const;

    // writes the boxes and the time-out, sets the device time-out at once, closes with OK; a failed
    // write is shown and the dialog stays open
    void btOkClick();

    QCheckBox* cbMemoryErase;
    QCheckBox* cbSpeedUp;
    TIntEdit* IntEditTimeout;
    QCheckBox* cbInverted;
    QCheckBox* cbAddToOpened;
    QCheckBox* cbVisibleGPS;
    QCheckBox* cbSingleGraf;
    QPushButton* btOk;
    QPushButton* btCancel;
};

extern TfmGeneral* fmGeneral;
