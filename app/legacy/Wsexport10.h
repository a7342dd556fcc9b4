// The export dialog of the windows of generations 10a to 15: how (four switches, three of them
// remembered), what (one kind of value), then the file name with the overwrite question.
#pragma once

#include "app/Wsexportform.h"

class QButtonGroup;
class QGroupBox;

namespace verdolux {

class TfmExport10 : public TExportForm {
    Q_OBJECT
public:
    // Loads "What", "SelectOnly", "SourceData" and "ComputedValues" from the settings section Export10.
    explicit TfmExport10(QWidget* owner = nullptr);

    void loadSettings();
    // "What" and the three switches; never Description
    void saveSettings() override;
    // bits 0x01, 0x02, 0x04 and 0x10 from the four boxes
    int optionMask() const;
    // the chosen kind, -1 when none is chosen
    int whatIndex() const;

    QGroupBox* rgWhat;
    QButtonGroup* whatGroup; // the radio buttons of rgWhat, ids 0 to 11
};

} // namespace verdolux
