#include "app/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>

#include "folders/folderlist.h"
#include "folders/form2.h"
#include "playback/timetext.h"

using library::LibraryError;
using library::Stmt;
using playback::timetext;

namespace {
constexpr int kMarked = 255;                           // the marker cell's colour when the row is marked for play
const QString kPausedMarker = QStringLiteral("stop");  // Label6 while paused
}  // namespace

Form1::Form1(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    MMControl1 = services_.player;
    layoutControls();
    buildWait_ = new BuildWait(this, Label3, this);
    services_.notices->setOwner(this);

    connect(MSFlexGrid1, &FolderGrid::gridClick, this, &Form1::MSFlexGrid1_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // A folder dropped on the list opens the registration with that folder chosen.
    connect(MSFlexGrid1, &FolderGrid::folderDropped, this, [this](const QString& folder) {
        Command1_Click();
        if (form2_) form2_->Label2->setText(storedFolderPath(folder));
    });
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &PictureButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &PictureButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &PictureButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &PictureButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &PictureButton::clicked, this, &Form1::Command7_Click);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(Slider1, &SeekSlider::mouseDown, Timer1, qOverload<>(&QTimer::stop));
    connect(Slider1, &SeekSlider::mouseUp, Timer1, qOverload<>(&QTimer::start));
    connect(Slider1, &SeekSlider::clickedValue, this, &Form1::Slider1_Click);
}

Form1::~Form1() { delete form2_.data(); }

bool Form1::load(QString* error) {
    gridhead();
    try {
        librarydb_ = services_.openLibrary ? services_.openLibrary()
                                           : library::LibraryDb::open(services_.databasePath, services_.password);
        gridset();
        transport_ = std::make_unique<playback::Transport>(*MMControl1, *librarydb_, *services_.random,
                                                           [this] { return mode(); });
        connectTransport();
    } catch (const LibraryError& e) {
        if (error) *error = e.message();
        return false;
    }
    int row = MSFlexGrid1->row();
    celset(row);
    showStoppedSet();
    Label2->setText(QStringLiteral("00:00"));
    Label7->setText(QStringLiteral("00:00"));
    MSFlexGrid1->setFocus();
    Timer1->start();
    return true;
}

void Form1::gridhead() { folders::gridhead(*MSFlexGrid1); }

void Form1::gridset() { folders::gridset(*MSFlexGrid1, *Label5, *librarydb_); }

void Form1::celset(int& row) { folders::celset(*MSFlexGrid1, row); }

void Form1::closeEvent(QCloseEvent* event) {
    if (!isEnabled()) {  // the registration dialog is open: the close box does nothing
        event->ignore();
        return;
    }
    if (buildWait_->active()) {  // no input until the build has returned: then it closes
        buildWait_->holdClose();
        event->ignore();
        return;
    }
    if (transport_)
        transport_->shutdown();
    else
        MMControl1->stop();
    event->accept();
}

void Form1::endProgram() {
    if (form2_) form2_->close();  // enables this window again
    close();
    // Modal boxes and dialogs have loops of their own; all of them end here.
    QCoreApplication::exit(0);
}

// ---- folder list ------------------------------------------------------------------------

void Form1::MSFlexGrid1_Click() {
    folders::toggleMark(*MSFlexGrid1);
    int row = MSFlexGrid1->row();
    celset(row);
}

void Form1::Command2_Click() {
    const int r = MSFlexGrid1->row();
    if (!folders::holdsFolder(*MSFlexGrid1, r)) return;  // the header or the empty row
    if (!folders::confirmDelete(this, MSFlexGrid1->textMatrix(r, 1))) return;
    try {
        librarydb_->execute(Stmt::folderdel, {MSFlexGrid1->textMatrix(r, 2)});
        gridset();
        transport_ = std::make_unique<playback::Transport>(*MMControl1, *librarydb_, *services_.random,
                                                           [this] { return mode(); });
        connectTransport();
    } catch (const LibraryError& e) {
        services_.notices->error(e.message());
    }
}

void Form1::Command1_Click() {
    form2_ = new Form2(
        this, *librarydb_, services_.chooseFolder, [this] { gridset(); }, services_.notices);
    form2_->show();
    setEnabled(false);
}

// ---- transport --------------------------------------------------------------------------

playback::Mode Form1::mode() const {
    return {Check2->checkState() == Qt::Checked, Check1->checkState() == Qt::Checked};
}

void Form1::connectTransport() {
    playback::Transport* t = transport_.get();
    connect(t, &playback::Transport::trackShown, this, &Form1::showTrack);
    connect(t, &playback::Transport::buttonsChanged, this, [this](bool playing) {
        if (!playing) buildWait_->settled(false);
        playing ? showPlayingSet() : showStoppedSet();
    });
    connect(t, &playback::Transport::buildStarted, buildWait_, &BuildWait::begin);
    connect(t, &playback::Transport::buildProgress, buildWait_, &BuildWait::progress);
    connect(t, &playback::Transport::buildEnded, this, [this, t] {
        const library::Cursor* list = t->trackcursor();
        buildWait_->end(list && !list->eof());
    });
    connect(t, &playback::Transport::pausedChanged, this,
            [this](bool paused) { Label6->setText(paused ? kPausedMarker : QString()); });
    connect(t, &playback::Transport::trackFailed, this, &Form1::reportTrackFailure);
    connect(t, &playback::Transport::foldersSkipped, this,
            [this](const QStringList& lines) { services_.notices->skippedFolders(lines); });
    // Queued: the box waits for the user in a loop of its own, which must not run inside
    // the transport's handling of a press or a report.
    connect(
        t, &playback::Transport::fatalError, this, [this](const QString& text) { services_.notices->error(text); },
        Qt::QueuedConnection);
}

void Form1::showTrack(const QString& path, qint64 lengthMs) {
    buildWait_->settled(true);
    Label3->setText(QStringLiteral(" ") + path);
    Label3->setToolTip(QDir::toNativeSeparators(path));  // the whole path, where the label cuts it off
    Label2->setText(timetext(lengthMs));
    Slider1->setMaximum(static_cast<int>(lengthMs / 100));
    Slider1->setValue(0);
    Label7->setText(QStringLiteral("00:00"));
}

void Form1::showPlayingSet() {
    Command3->setEnabled(false);
    for (PictureButton* b : {Command4, Command5, Command6, Command7}) b->setEnabled(true);
}

void Form1::showStoppedSet() {
    Command3->setEnabled(true);
    for (PictureButton* b : {Command4, Command5, Command6, Command7}) b->setEnabled(false);
}

void Form1::reportTrackFailure(const QString& path, const QString& reason, bool goesOn) {
    services_.notices->trackProblem(QStringLiteral("「%1」\n%2").arg(QDir::toNativeSeparators(path), reason), goesOn);
}

QStringList Form1::markedFolders() {
    const int last = MSFlexGrid1->rows() - 1;
    MSFlexGrid1->setCol(0);
    QStringList marked;
    for (int i = 1; i <= last; ++i) {
        MSFlexGrid1->setRow(i);
        if (MSFlexGrid1->cellBackColor() == kMarked) marked << MSFlexGrid1->textMatrix(i, 2);
    }
    return marked;
}

void Form1::Command3_Click() {
    if (transport_->building()) return;  // a press that comes other than by input (media keys)
    if (transport_->paused()) {  // resume: the folders are not read again
        transport_->play({});
        return;
    }
    // The build runs off the window thread; buildWait_ holds the window meanwhile.
    transport_->play(markedFolders());
}

void Form1::Command4_Click() { transport_->next(); }

void Form1::Command5_Click() { transport_->previous(); }

void Form1::Command6_Click() { transport_->stop(); }

void Form1::Command7_Click() { transport_->pause(); }

// ---- position display and seeking -------------------------------------------------------

void Form1::Timer1_Timer() {
    const qint64 at = transport_ ? transport_->position() : 0;
    Label7->setText(timetext(at));
    Slider1->setValue(static_cast<int>(at / 100));
}

void Form1::Slider1_Click(int value) { transport_->seek(static_cast<qint64>(value) * 100); }
