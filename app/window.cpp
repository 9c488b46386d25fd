#include "app/window.h"

#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "packaging/appicon.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

// Hands a file named on the command line to the window the way a drop of
// that file hands it over, so that it is scanned exactly as a drop is.
void OpenAsDropped(TForm1& form, const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error)
        absolute = file;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFile::decodeName(absolute.c_str()))});
    // A drop reaches only the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
}

} // namespace

int RunWindow(char* program, const std::vector<std::filesystem::path>& files)
{
    // The toolkit sees no argument but the program's name: the files are
    // the program's own, and their names stay bytes.
    static char fallbackName[] = "quelvar";
    int argc = 1;
    char* argv[] = {program ? program : fallbackName, nullptr};
    TApplication application(argc, argv);
    application.setWindowIcon(AppIcon());
    TForm1 Form1;
    Form1.show();
    if (!files.empty())
        OpenAsDropped(Form1, files.front());
    return application.exec();
}
