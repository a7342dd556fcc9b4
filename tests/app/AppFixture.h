// The application object and a throwaway home for settings, log and data files.
#pragma once

#include "app/ScriptedPrompts.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>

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

// Settings, work and data folders in a temporary folder; scripted prompts.
class AppTest : public ::testing::Test {
protected:
    AppTest()
        : config_("XDG_CONFIG_HOME", (home / "config").c_str()), state_("XDG_STATE_HOME", (home / "state").c_str()),
          data_("XDG_DATA_HOME", (home / "data").c_str())
    {
        qtApp();
    }

    std::string settingsFile() const { return home / "config/Halvorn/Verdolux.ini"; }

    ko::test::TempFolder home;
    ui::test::ScriptedPrompts prompts;

private:
    ko::test::ScopedEnv config_, state_, data_;
};

} // namespace app::test
