// A drag source for the end-to-end drop test: a small window that starts a
// drag carrying one file's URL as soon as the mouse moves over it with the
// button held. It stays up after the drop, because the target fetches the
// file list from the source, until it is ended (or after two minutes).
//
// Usage: dragsource FILE X Y  (the window's position on the screen)
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(const QString& file) : file_(file)
    {
        setWindowTitle(QStringLiteral("Quelvar drag source"));
        resize(160, 120);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || dragging_)
            return;
        dragging_ = true;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("drag ended: %s\n", result == Qt::CopyAction ? "copied" : "not taken");
        std::fflush(stdout);
        dragging_ = false;
    }

private:
    QString file_;
    bool dragging_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: dragsource FILE X Y\n");
        return 2;
    }
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.move(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt());
    source.show();
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit);
    return app.exec();
}
