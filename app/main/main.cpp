// The program entry: the application object, then the whole run.
#include "app/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runProgram();
}
