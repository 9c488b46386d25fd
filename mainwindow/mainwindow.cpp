#include "mainwindow.h"

#include "application.h"
#include "filecatcher.h"
#include "opendialog.h"
#include "lineview/lineview.h"
#include "strtoint.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

const QString AppTitle = QStringLiteral("Quelvar");

// A pane dragged narrower than this snaps shut.
constexpr int SplitterSnapWidth = 30;

// Busy cursor from construction to destruction.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Runs `action` when the scope is left, however it is left.
template <typename Action>
class OnExit {
public:
    explicit OnExit(Action action) : action_(std::move(action)) {}
    ~OnExit() { action_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Action action_;
};

// True when typing `text` into the Tolerance field must be refused. Control
// keys carry no printable text and pass.
bool HasNonDigit(const QString& text)
{
    for (QChar ch : text)
        if (ch.isPrint() && !(ch >= u'0' && ch <= u'9'))
            return true;
    return false;
}

// Only drags that carry local files are taken; any other shows the no-drop
// cursor.
void acceptFileDrag(QDragMoveEvent* event)
{
    if (TFileCatcher::CarriesFiles(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , fOpenDialog(std::make_unique<OpenDialog>())
{
    // The images live in this static library; register them before use.
    Q_INIT_RESOURCE(mainwindow);
    ui->setupUi(this);
    Memo1 = ui->Memo1;
    Panel1 = ui->Panel1;
    Splitter1 = ui->Splitter1;
    Panel2 = ui->Panel2;
    Memo2 = ui->Memo2;
    FileOpen1 = ui->FileOpen1;
    ActionMainMenuBar1 = ui->ActionMainMenuBar1;
    FileExit1 = ui->FileExit1;
    Refresh1 = ui->Refresh1;
    Panel3 = ui->Panel3;
    LabeledEdit1 = ui->LabeledEdit1;
    ActionToolBar1 = ui->ActionToolBar1;
    HelpContents1 = ui->HelpContents1;

    ActionMainMenuBar1->setFixedHeight(27);
    ActionToolBar1->setFixedHeight(26);
    ActionToolBar1->toggleViewAction()->setEnabled(false);

    // The panes show the engine's lists in place; the engine fills them.
    Memo1->setLines(&fResult.AllStrings);
    Memo2->setLines(&fResult.CreditLines);

    // Memo2 keeps its width when the window is resized; Memo1 takes the rest.
    // A minimum of one pixel keeps the splitter from holding a pane at its
    // size hint, so that Splitter1Moved decides when a pane snaps shut.
    Memo1->setMinimumWidth(1);
    Memo2->setMinimumWidth(1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    const int memo2Width = 221;
    Splitter1->setSizes({width() - memo2Width - Splitter1->handleWidth(), memo2Width});
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });

    // Refresh has no hint, so its toolbar button shows no tooltip.
    if (QWidget* button = ActionToolBar1->widgetForAction(Refresh1)) {
        button->setToolTip(QString());
        button->installEventFilter(this);
    }
    LabeledEdit1->installEventFilter(this);

    connect(FileOpen1, &QAction::triggered, this, [this] { TApplication::Run([this] { FileOpen1Execute(); }); });
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);
    connect(Refresh1, &QAction::triggered, this, [this] { TApplication::Run([this] { Refresh1Execute(); }); });
    connect(HelpContents1, &QAction::triggered, this,
            [this] { TApplication::Run([this] { HelpContents1Execute(); }); });

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    setAcceptDrops(true);
    LabeledEdit1->setText(QStringLiteral("5"));
    LabeledEdit1->selectAll();
    LabeledEdit1->setFocus();
    setWindowTitle(AppTitle);
}

void TForm1::ScanFile(const QString& FileName)
{
    const BusyCursor busy;
    Panel2->hide();
    const OnExit showPanel([this] { Panel2->show(); });

    setWindowTitle(AppTitle + QStringLiteral(" - ") + QFileInfo(FileName).fileName());
    const std::int32_t Tolerance = StrToInt(LabeledEdit1->text());

    {
        // The engine may have cleared or filled the lists even when it fails
        // part-way, so the panes measure them again on every way out.
        const OnExit measure([this] {
            Memo1->linesChanged();
            Memo2->linesChanged();
        });
        harvest::ExtractRuns(std::filesystem::path(QFile::encodeName(FileName).toStdString()), Tolerance,
                             fResult);
    }
    Memo1->moveCaretToStart();
    Memo2->moveCaretToStart();
}

void TForm1::RescanCurrentFile()
{
    if (fCurrentFileName.isEmpty())
        throw std::runtime_error("Select input file first.");
    ScanFile(fCurrentFileName);
}

void TForm1::FileOpen1Execute()
{
    if (const std::optional<QString> chosen = fOpenDialog->exec(this))
        FileOpen1Accept(*chosen);
}

void TForm1::FileOpen1Accept(const QString& FileName)
{
    fCurrentFileName = FileName;
    ScanFile(fCurrentFileName);
}

void TForm1::Refresh1Execute()
{
    RescanCurrentFile();
}

void TForm1::HelpContents1Execute()
{
    QMessageBox box(QMessageBox::NoIcon, TApplication::Title(), QStringLiteral("No One Will Help You"),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TForm1::Splitter1Moved()
{
    QList<int> sizes = Splitter1->sizes();
    if (sizes.size() != 2)
        return;
    for (int i = 0; i < 2; ++i) {
        if (sizes[i] > 0 && sizes[i] < SplitterSnapWidth) {
            sizes[1 - i] += sizes[i];
            sizes[i] = 0;
            Splitter1->setSizes(sizes);
            return;
        }
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFileDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFileDrag(event);
}

void TForm1::dropEvent(QDropEvent* event)
{
    {
        const TFileCatcher catcher(event);
        if (catcher.FileCount() >= 1)
            fCurrentFileName = catcher.GetFile(0);
    }
    // The scan starts once the drop is finished and this handler has
    // returned, so the program the files came from is not held meanwhile.
    QMetaObject::invokeMethod(
        this, [this] { TApplication::Run([this] { ScanFile(fCurrentFileName); }); }, Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LabeledEdit1) {
        // Digits only may be typed; pasting is left alone.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (!command && HasNonDigit(key->text()))
                return true;
        } else if (event->type() == QEvent::InputMethod) {
            if (HasNonDigit(static_cast<QInputMethodEvent*>(event)->commitString()))
                return true;
        }
    } else if (event->type() == QEvent::ToolTip && watched == ActionToolBar1->widgetForAction(Refresh1)) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
