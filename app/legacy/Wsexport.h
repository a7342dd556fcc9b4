// The export dialog of the oldest document window: which kinds of reading, then the file name with the
// overwrite question.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace verdolux {

class TfmExport : public QDialog {
    Q_OBJECT
public:
    explicit TfmExport(QWidget* owner = nullptr);

    // the file chosen after Ok
    const std::string& fileName() const { return fileName_; }

public slots:
    // Ends with OK only when a file was chosen (and an existing one may be replaced).
    void btOkClick();

public:
    QPushButton* btOk;
    QPushButton* Button2;
    QGroupBox* GroupBox1;
    QCheckBox* cbFt;
    QCheckBox* cbQY;

private:
    std::string fileName_;
};

} // namespace verdolux
