// The program entry: the application object, then the whole run.
#include "app/Program.h"
#include "ui/TermSignals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    shareOneHeap();
    QApplication application(argc, argv);
    // the window belongs to the installed desktop entry (its name and icon in the task bar)
    QGuiApplication::setDesktopFileName("com.halvorn.verdolux");
    // asked to end, the program does what closing its window does: a running transfer ends first and
    // modified documents are offered for saving, so no measurement is lost to a logout or a kill
    ui::TermSignals termSignals(requestEnd);
    return runProgram();
}
