#include "mainwindow.h"

#include "application.h"
#include "filecatcher.h"
#include "findbar.h"
#include "opendialog.h"
#include "picturewindow.h"
#include "savedialog.h"
#include "savejob.h"
#include "common/memory.h"
#include "common/wording.h"
#include "lineview/lineview.h"
#include "output/picture.h"
#include "output/save.h"
#include "session/messages.h"
#include "strtoint.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace {

const QString AppTitle = QStringLiteral("Quelvar");

// A pane dragged narrower than this snaps shut.
constexpr int SplitterSnapWidth = 30;

// A scan that has not ended after this long shows its progress.
constexpr int ProgressDelayMs = 300;

// The caption while `FileName` is scanned or shown: the title and the name
// without its folder.
QString Caption(const std::filesystem::path& FileName)
{
    return AppTitle + QStringLiteral(" - ") + DisplayText(FileName.filename());
}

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
    , fSession(std::make_unique<ScanSession>())
    , fOpenDialog(std::make_unique<OpenDialog>())
    , fSaveDialog(std::make_unique<SaveDialog>())
{
    // The images live in this static library; register them before use.
    Q_INIT_RESOURCE(mainwindow);
    ui->setupUi(this);

    // Panel1 stays under the toolbar while Panel2 is hidden for a scan.
    ui->centralLayout->setAlignment(ui->Panel1, Qt::AlignTop);
    ui->ActionMainMenuBar1->setFixedHeight(27);
    ui->ActionToolBar1->setFixedHeight(26);
    ui->ActionToolBar1->toggleViewAction()->setEnabled(false);

    // The panes show the session's lists. Those change only when a scan
    // hands its lists over, and the session reports that at once: the panes
    // then take the new ones (ShowNewLists).
    ui->Memo1->setLines(&fSession->result(), LineView::List::AllStrings);
    ui->Memo2->setLines(&fSession->result(), LineView::List::CreditLines);
    ui->Memo3->setLines(&fSession->result(), LineView::List::Structure);

    // Memo2 keeps its width when the window is resized; Memo1 takes the rest.
    // A minimum of one pixel keeps the splitter from holding a pane at its
    // size hint, so that Splitter1Moved decides when a pane snaps shut.
    ui->Memo1->setMinimumWidth(1);
    ui->Memo2->setMinimumWidth(1);
    ui->Splitter1->setStretchFactor(0, 1);
    ui->Splitter1->setStretchFactor(1, 0);
    const int memo2Width = 221;
    ui->Splitter1->setSizes({width() - memo2Width - ui->Splitter1->handleWidth(), memo2Width});
    connect(ui->Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    // Memo3, when it shows, keeps its share of the height as the window
    // grows (resizeEvent).
    ui->Memo3->setMinimumHeight(1);
    connect(ui->Splitter2, &QSplitter::splitterMoved, this, [this] { Splitter2Moved(); });

    // Refresh has no hint, so its toolbar button shows no tooltip.
    if (QWidget* button = ui->ActionToolBar1->widgetForAction(ui->Refresh1)) {
        button->setToolTip(QString());
        button->installEventFilter(this);
    }
    ui->LabeledEdit1->installEventFilter(this);

    // Stop is on no menu: Esc reaches it through the window, the button in
    // Panel3 while the progress shows.
    addAction(ui->Stop1);
    ui->StopButton1->setDefaultAction(ui->Stop1);

    connect(ui->FileOpen1, &QAction::triggered, this, [this] { TApplication::Run([this] { FileOpen1Execute(); }); });
    connect(ui->FileExit1, &QAction::triggered, this, &QWidget::close);
    connect(ui->Refresh1, &QAction::triggered, this, [this] { TApplication::Run([this] { Refresh1Execute(); }); });
    connect(ui->LookInsideArchives1, &QAction::toggled, this,
            [this](bool checked) { TApplication::Run([this, checked] { LookInsideArchives1Execute(checked); }); });
    connect(ui->WideText1, &QAction::toggled, this,
            [this](bool checked) { TApplication::Run([this, checked] { WideText1Execute(checked); }); });
    connect(ui->Stop1, &QAction::triggered, this, [this] { Stop1Execute(); });
    connect(ui->HelpContents1, &QAction::triggered, this,
            [this] { TApplication::Run([this] { HelpContents1Execute(); }); });
    connect(ui->FileSaveAs1, &QAction::triggered, this,
            [this] { TApplication::Run([this] { FileSaveAs1Execute(); }); });
    connect(ui->ShowOffsets1, &QAction::toggled, this, [this](bool checked) { ShowOffsets1Execute(checked); });
    // The lists shown stay put while a scan runs, so the pane may follow
    // the setting at once.
    connect(ui->ShowStructure1, &QAction::toggled, this, [this] { ShowStructurePane(); });
    connect(ui->Find1, &QAction::triggered, this, [this] { Find1Execute(); });
    connect(ui->FindNext1, &QAction::triggered, this, [this] { FindNext1Execute(true); });
    connect(ui->FindPrevious1, &QAction::triggered, this, [this] { FindNext1Execute(false); });

    // A credit or structure line asks for its AllStrings line (Enter, or its
    // context menu).
    connect(ui->Memo2, &LineView::showInAllStringsRequested, this, &TForm1::ShowInAllStrings);
    connect(ui->Memo3, &LineView::showInAllStringsRequested, this, &TForm1::ShowInAllStrings);
    // A structure line's picture: a click on its thumbnail, Enter on the
    // line or its context menu, which carries the line as the actions' data.
    connect(ui->Memo3, &LineView::pictureRequested, this,
            [this](std::size_t line) { TApplication::Run([this, line] { ShowPicture(line); }); });
    ui->Memo3->setPictureActions({ui->ViewPicture1, ui->SavePictureAs1});
    const auto lineOf = [](const QAction* action) { return static_cast<std::size_t>(action->data().toULongLong()); };
    connect(ui->ViewPicture1, &QAction::triggered, this,
            [this, lineOf] { TApplication::Run([&] { ShowPicture(lineOf(ui->ViewPicture1)); }); });
    connect(ui->SavePictureAs1, &QAction::triggered, this, [this, lineOf] {
        TApplication::Run([&] {
            if (const std::optional<ShownPicture> picture = PictureOf(lineOf(ui->SavePictureAs1)))
                SavePictureAs(*picture, this);
        });
    });
    // Find and Save As work on the pane that last had the focus.
    ui->Memo1->installEventFilter(this);
    ui->Memo2->installEventFilter(this);
    ui->Memo3->installEventFilter(this);
    // The find bar's fields come after the named controls.
    setTabOrder(ui->Memo1, ui->Memo3);
    setTabOrder(ui->Memo3, ui->FindBar1);

    connect(fSession.get(), &ScanSession::progress, this, &TForm1::ScanProgress);
    connect(fSession.get(), &ScanSession::finished, this, &TForm1::ScanFinished);
    connect(fSession.get(), &ScanSession::cancelled, this, &TForm1::ScanCancelled);
    connect(fSession.get(), &ScanSession::failed, this, &TForm1::ScanFailed);
    fProgressDelay.setSingleShot(true);
    fProgressDelay.setInterval(ProgressDelayMs);
    connect(&fProgressDelay, &QTimer::timeout, this, &TForm1::ShowProgressBar);

    FormCreate();
}

TForm1::~TForm1()
{
    if (fBusyCursor)
        QApplication::restoreOverrideCursor();
}

void TForm1::FormCreate()
{
    setAcceptDrops(true);
    ui->LabeledEdit1->setText(QStringLiteral("5"));
    ui->LabeledEdit1->selectAll();
    ui->LabeledEdit1->setFocus();
    setWindowTitle(AppTitle);
}

void TForm1::OpenFile(const std::filesystem::path& file)
{
    fSession->setCurrentFileName(file);
    RescanCurrentFileLater();
}

void TForm1::SetScanJob(ScanJob job)
{
    fSession->setScanJob(std::move(job));
}

void TForm1::ScanFile(const std::filesystem::path& FileName)
{
    ShowScanRunning();
    setWindowTitle(Caption(FileName));
    sources::ScanSettings settings;
    try {
        settings.Tolerance = StrToInt(ui->LabeledEdit1->text());
    } catch (...) {
        // No scan starts; one that was running goes on.
        if (!fSession->isScanning())
            ShowScanEnded();
        throw;
    }
    settings.LookInside = ui->LookInsideArchives1->isChecked();
    settings.Encodings = ui->WideText1->isChecked() ? sources::Encodings::All : sources::Encodings::SevenBit;
    settings.Structure = true;
    settings.MemoryBudget = common::ListMemoryBudget();
    fSession->scan(FileName, settings);
}

void TForm1::RescanCurrentFile()
{
    if (fSession->CurrentFileName().empty())
        throw NoFileError();
    ScanFile(fSession->CurrentFileName());
}

void TForm1::RescanCurrentFileLater()
{
    QMetaObject::invokeMethod(
        this, [this] { TApplication::Run([this] { RescanCurrentFile(); }); }, Qt::QueuedConnection);
}

void TForm1::FileOpen1Execute()
{
    if (const std::optional<QString> chosen = fOpenDialog->exec(this))
        FileOpen1Accept(*chosen);
}

void TForm1::FileOpen1Accept(const QString& FileName)
{
    // The dialog lists names as text; their bytes are those of the text.
    fSession->setCurrentFileName(QFile::encodeName(FileName).toStdString());
    ScanFile(fSession->CurrentFileName());
}

void TForm1::Refresh1Execute()
{
    RescanCurrentFile();
}

void TForm1::LookInsideArchives1Execute(bool /*checked*/)
{
    // The lists shown follow the setting at once.
    if (!fSession->CurrentFileName().empty())
        RescanCurrentFile();
}

void TForm1::WideText1Execute(bool /*checked*/)
{
    // As Look Inside Archives: the lists shown follow the setting at once.
    if (!fSession->CurrentFileName().empty())
        RescanCurrentFile();
}

void TForm1::Stop1Execute()
{
    fSession->cancel();
}

void TForm1::FileSaveAs1Execute()
{
    const std::filesystem::path& scanned = fSession->CurrentFileName();
    const QString name = scanned.empty() ? QStringLiteral("lists")
                                         : QFileInfo(QFile::decodeName(scanned.filename().c_str())).completeBaseName();
    const std::optional<SaveDialog::Choice> choice = fSaveDialog->exec(this, ScannedFolder(), name);
    if (!choice)
        return;
    const std::filesystem::path target = QFile::encodeName(choice->Path).toStdString();
    // The save holds the lists and the rows it writes: a scan that ends
    // meanwhile gives the panes new ones.
    const std::shared_ptr<const result::ScanResult> lists = fSession->sharedResult();
    SaveJob::Work work;
    if (choice->Format == output::Format::Text) {
        // The lines of the pane that had the focus, as it shows them.
        const LineView* pane = FocusedPane();
        const harvest::LineList* shown = pane->lines();
        work = [target, lists, shown, rows = pane->visibleRows()](output::SaveControl& control) {
            return output::SaveText(target, {shown, rows.get()}, &control);
        };
    } else {
        // Every pane's lines as it shows them, filtered or not.
        work = [target, lists, format = choice->Format, allRows = ui->Memo1->visibleRows(),
                creditRows = ui->Memo2->visibleRows(), structureRows = ui->Memo3->visibleRows(),
                name = scanned.filename().string()](output::SaveControl& control) {
            return output::SaveTable(target, format, *lists, {allRows.get(), creditRows.get(), structureRows.get()},
                                     name, &control);
        };
    }
    // One save at a time.
    ui->FileSaveAs1->setEnabled(false);
    fSaveJob = std::make_unique<SaveJob>(std::move(work), QFileInfo(choice->Path).fileName(), this);
    connect(fSaveJob.get(), &SaveJob::ended, this, &TForm1::SaveEnded);
}

QString TForm1::ScannedFolder() const
{
    const std::filesystem::path& scanned = fSession->CurrentFileName();
    return scanned.empty() ? QString() : QFileInfo(QFile::decodeName(scanned.c_str())).absolutePath();
}

std::optional<ShownPicture> TForm1::PictureOf(std::size_t Line) const
{
    const result::ScanResult& lists = fSession->result();
    const result::StructurePicture* picture = lists.Structure.PictureOf(Line);
    if (!picture)
        return std::nullopt;
    const std::optional<std::size_t> source = lists.SourceOf(result::List::Structure, Line);
    return ShownPicture{source ? QString::fromStdString(lists.Sources[*source].Name)
                               : DisplayText(fSession->CurrentFileName().filename()),
                        QString::fromStdString(common::DisplayName(picture->Name)), picture->Bytes, picture->Border};
}

void TForm1::ShowPicture(std::size_t Line)
{
    std::optional<ShownPicture> picture = PictureOf(Line);
    if (!picture)
        return;
    if (fPictureWindow)
        fPictureWindow->close();
    auto* window = new PictureWindow(std::move(*picture), ui->SavePictureAs1, this);
    connect(window, &PictureWindow::saveRequested, this,
            [this, window] { TApplication::Run([&] { SavePictureAs(window->picture(), window); }); });
    fPictureWindow = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::SavePictureAs(const ShownPicture& Picture, QWidget* Parent)
{
    // Named as the command line's --screens names it.
    const QString name = QString::fromStdString(output::PictureFileName(Picture.Source.toStdString(), Picture.Name.toStdString()));
    const std::optional<QString> chosen = fSaveDialog->execPicture(Parent, ScannedFolder(), name);
    // The window asking may have closed meanwhile; the picture is a copy.
    if (chosen)
        output::SavePicture(QFile::encodeName(*chosen).toStdString(), Picture.Render(), true);
}

void TForm1::SaveEnded(const QString& message)
{
    // The job is in the middle of emitting: it goes once that is done.
    fSaveJob.release()->deleteLater();
    ui->FileSaveAs1->setEnabled(true);
    if (!message.isEmpty())
        TApplication::ShowError(message);
    if (fCloseAfterSave)
        close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A save asked for is finished (or stopped from its dialog) before the
    // window goes.
    if (IsSaving()) {
        fCloseAfterSave = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The splitter has already kept its panes' proportions; Memo3 takes its
    // share again, which may no longer need the room a thumbnail asked for.
    if (!ui->Memo3->isHidden())
        SizeStructurePane();
}

bool TForm1::IsSaving() const
{
    return fSaveJob != nullptr;
}

void TForm1::ShowOffsets1Execute(bool Checked)
{
    ui->Memo1->setOffsetsVisible(Checked);
    ui->Memo2->setOffsetsVisible(Checked);
    ui->Memo3->setOffsetsVisible(Checked);
}

void TForm1::ShowStructurePane()
{
    const bool show = ui->ShowStructure1->isChecked() && !fSession->result().Structure.empty();
    // Panel2 may be hidden for a scan: what counts is Memo3's own state.
    if (show != ui->Memo3->isHidden())
        return;
    if (!show) {
        // Find and Save As go back to Memo1, and so does the focus.
        bool hadFocus = ui->Memo3->hasFocus();
        if (ui->FindBar1->pane() == ui->Memo3 && !ui->FindBar1->isHidden()) {
            hadFocus = hadFocus || ui->FindBar1->isAncestorOf(QApplication::focusWidget());
            ui->FindBar1->close();
        }
        if (fLastPane == ui->Memo3)
            fLastPane = nullptr;
        ui->Memo3->hide();
        if (hadFocus || QApplication::focusWidget() == nullptr)
            ui->Memo1->setFocus(Qt::OtherFocusReason);
        return;
    }
    ui->Memo3->show();
    SizeStructurePane();
}

void TForm1::SizeStructurePane()
{
    const int height = ui->Splitter2->height() - ui->Splitter2->handleWidth();
    const int share = static_cast<int>(std::lround(height * fStructureShare));
    const int structure = std::max(share, std::min(ui->Memo3->pictureRoom(), height / 2));
    ui->Splitter2->setSizes({height - structure, structure});
}

void TForm1::Splitter2Moved()
{
    const QList<int> sizes = ui->Splitter2->sizes();
    const int height = sizes.value(0) + sizes.value(1);
    if (sizes.size() == 2 && height > 0 && !ui->Memo3->isHidden())
        fStructureShare = static_cast<double>(sizes[1]) / height;
}

void TForm1::Find1Execute()
{
    // Ctrl+F in the bar itself keeps it on its pane.
    LineView* pane = ui->FindBar1->isVisible() && ui->FindBar1->isAncestorOf(QApplication::focusWidget())
                         ? ui->FindBar1->pane()
                         : FocusedPane();
    ui->FindBar1->open(pane);
}

void TForm1::FindNext1Execute(bool Forward)
{
    if (!ui->FindBar1->isVisible()) {
        // The bar opens with its last query and finds from the caret on.
        ui->FindBar1->open(FocusedPane());
        return;
    }
    if (Forward)
        ui->FindBar1->findNext();
    else
        ui->FindBar1->findPrevious();
}

void TForm1::ShowInAllStrings(std::size_t Line)
{
    // A filtered Memo1 may not show the line: it shows every line then.
    if (!ui->Memo1->showLine(Line) && ui->FindBar1->pane() == ui->Memo1) {
        ui->FindBar1->showAllLines();
        ui->Memo1->showLine(Line);
    }
    ui->Memo1->setFocus(Qt::OtherFocusReason);
}

LineView* TForm1::FocusedPane() const
{
    return fLastPane ? fLastPane : ui->Memo1;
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
    QList<int> sizes = ui->Splitter1->sizes();
    if (sizes.size() != 2)
        return;
    for (int i = 0; i < 2; ++i) {
        if (sizes[i] > 0 && sizes[i] < SplitterSnapWidth) {
            sizes[1 - i] += sizes[i];
            sizes[i] = 0;
            ui->Splitter1->setSizes(sizes);
            return;
        }
    }
}

void TForm1::ScanProgress(quint64 done, quint64 total)
{
    if (total == 0) {
        ui->ProgressBar1->setRange(0, 0); // size unknown: a busy indicator
        return;
    }
    ui->ProgressBar1->setRange(0, 1000);
    ui->ProgressBar1->setValue(static_cast<int>(std::min(done, total) * 1000 / total));
}

void TForm1::ScanFinished(const QStringList& problems)
{
    ShowNewLists(true);
    ShowScanEnded();
    if (!problems.isEmpty())
        TApplication::ShowError(problems.join(u'\n'));
}

void TForm1::ScanCancelled()
{
    ShowNewLists(false);
    ShowScanEnded();
}

void TForm1::ScanFailed(const QString& message, bool listsReplaced)
{
    if (listsReplaced)
        ShowNewLists(false);
    ShowScanEnded();
    TApplication::ShowError(message);
}

void TForm1::ShowScanRunning()
{
    if (!fBusyCursor) {
        // The window still takes input: the busy cursor, not the wait cursor.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        fBusyCursor = true;
    }
    ui->Panel2->hide();
    // The scan hands its lists over when it ends: the find bar lets go of
    // the lists shown until then.
    ui->FindBar1->linesChanging();
    ui->Stop1->setEnabled(true);
    ui->ProgressBar1->setRange(0, 0);
    fProgressDelay.start();
}

void TForm1::ShowProgressBar()
{
    if (!fSession->isScanning())
        return;
    ui->ProgressBar1->show();
    ui->StopButton1->show();
}

void TForm1::ShowScanEnded()
{
    fProgressDelay.stop();
    ui->ProgressBar1->hide();
    ui->StopButton1->hide();
    ui->Stop1->setEnabled(false);
    ui->Panel2->show();
    ui->FindBar1->linesChanged();
    if (fBusyCursor) {
        QApplication::restoreOverrideCursor();
        fBusyCursor = false;
    }
}

void TForm1::ShowNewLists(bool complete)
{
    ui->Memo1->setLines(&fSession->result(), LineView::List::AllStrings);
    ui->Memo2->setLines(&fSession->result(), LineView::List::CreditLines);
    ui->Memo3->setLines(&fSession->result(), LineView::List::Structure);
    for (LineView* pane : {ui->Memo1, ui->Memo2, ui->Memo3})
        pane->moveCaretToStart();
    // A pane already shown takes the share again: the new lists may have
    // pictures to make room for.
    if (!ui->Memo3->isHidden())
        SizeStructurePane();
    ShowStructurePane();
    // Until the next scan, the caption says when the lists stop short.
    if (!complete)
        setWindowTitle(Caption(fSession->CurrentFileName()) + QStringLiteral(" (incomplete)"));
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
            fSession->setCurrentFileName(catcher.GetFile(0));
    }
    // The scan starts once the drop is finished and this handler has
    // returned, so the program the files came from is not held meanwhile.
    RescanCurrentFileLater();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == ui->Memo1 || watched == ui->Memo2 || watched == ui->Memo3))
        fLastPane = static_cast<LineView*>(watched);
    if (watched == ui->LabeledEdit1) {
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
    } else if (event->type() == QEvent::ToolTip && watched == ui->ActionToolBar1->widgetForAction(ui->Refresh1)) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
