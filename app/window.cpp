#include "app/window.h"

#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "packaging/appicon.h"

#include <system_error>

int RunWindow(int argc, char** argv, const std::vector<std::filesystem::path>& files)
{
    // The toolkit sees no argument but the program's name: the files are
    // the program's own, and their names stay bytes.
    static char fallbackName[] = "quelvar";
    int programOnly = 1;
    char* program[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    TApplication application(programOnly, program);
    application.setWindowIcon(AppIcon());
    TForm1 Form1;
    Form1.show();
    if (!files.empty()) {
        // As a drop names it: a full path, its bytes as given.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(files.front(), error);
        Form1.OpenFile(error ? files.front() : absolute);
    }
    return application.exec();
}
