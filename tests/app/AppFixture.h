// The application object and a throwaway home for settings, log and data files.
#pragma once

#include "app/ScriptedPrompts.h"
#include "app/Wsdataform.h"
#include "app/Wsexport16.h"
#include "library/Kostream.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include "ui/StringGrid.h"
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

namespace app::test {

// One application object for the whole test program (kept to the end of the process).
inline QApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Pumps the event loop until the condition holds; false after the (generous) limit.
template <class Condition> bool pumpUntil(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// the grid texts of one row, from the header column on
inline std::vector<std::string> gridRow(ui::StringGrid* grid, int row)
{
    std::vector<std::string> texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts.push_back(grid->text(row, c).toStdString());
    return texts;
}

// the document's JSON as the window writes it
inline std::string jsonOf(TDataForm& form)
{
    ko::TMStream stream;
    form.exportJSON(stream);
    return std::string(stream.data, static_cast<size_t>(stream.size()));
}

// Answers the text export's parameters dialog once it shows: every kind of dataset checked, then OK (the
// file comes from the scripted prompts).
inline void acceptExportDialog()
{
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TfmExport16*>(w); dialog && dialog->isVisible()) {
                for (QCheckBox* box : dialog->datasetBoxes())
                    box->setChecked(true);
                dialog->btOkClick();
            }
    });
}

// Settings, work and data folders in a temporary folder; scripted prompts.
class AppTest : public ::testing::Test {
protected:
    AppTest()
        : config_("XDG_CONFIG_HOME", (home / "config").c_str()), state_("XDG_STATE_HOME", (home / "state").c_str()),
          data_("XDG_DATA_HOME", (home / "data").c_str())
    {
        qtApp();
        ui::cancelEnding(); // an earlier test may have closed its window
    }

    std::string settingsFile() const { return home / "config/Halvorn/Verdolux.ini"; }

    ko::test::TempFolder home;
    ui::test::ScriptedPrompts prompts;

private:
    ko::test::ScopedEnv config_, state_, data_;
};

} // namespace app::test
