// Start-up: the application object, the one window, the event loop.
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "packaging/appicon.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    application.setWindowIcon(AppIcon());
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
