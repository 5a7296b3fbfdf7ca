#include "app/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>

#include "folders/folderlist.h"
#include "folders/form2.h"
#include "playback/timetext.h"
#include "playback/tracklist.h"

using library::LibraryError;
using library::Stmt;
using playback::timetext;

namespace {
constexpr int kMarked = 255;  // the marker cell's colour when the row is marked for play
const QString kPausedMarker = QStringLiteral("stop");
}  // namespace

Form1::Form1(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    MMControl1 = services_.player;
    layoutControls();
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
    connect(MMControl1, &audio::WavePlayer::done, this, &Form1::MMControl1_Done);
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
                                           : library::LibraryDb::open(services_.databasePath, services_.connect);
        gridset();
    } catch (const LibraryError& e) {
        if (error) *error = e.message();
        return false;
    }
    int row = MSFlexGrid1->row();
    celset(row);
    showStoppedSet();
    MMControl1->setTimeFormat(0);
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
    MMControl1->command(QStringLiteral("Close"));
    event->accept();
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
    } catch (const LibraryError& e) {
        services_.notices->error(e.message());
    }
}

void Form1::Command1_Click() {
    form2_ = new Form2(this, *librarydb_, services_.chooseFolder, [this] { gridset(); }, services_.notices);
    form2_->show();
    setEnabled(false);
}

// ---- transport --------------------------------------------------------------------------

playback::Mode Form1::mode() const { return {Check2->checkState() == Qt::Checked, Check1->checkState() == Qt::Checked}; }

void Form1::showPlayingSet() {
    Command3->setEnabled(false);
    for (PictureButton* b : {Command4, Command5, Command6, Command7}) b->setEnabled(true);
}

void Form1::showStoppedSet() {
    Command3->setEnabled(true);
    for (PictureButton* b : {Command4, Command5, Command6, Command7}) b->setEnabled(false);
}

void Form1::cutoff() {
    // Only a playback whose end the window has not handled yet has a notification to swallow.
    if (MMControl1->donePending()) skipdone = kTrue;
    MMControl1->command(QStringLiteral("Close"));
}

bool Form1::buildTrackList() {
    const int last = MSFlexGrid1->rows() - 1;
    MSFlexGrid1->setCol(0);
    QStringList marked;
    for (int i = 1; i <= last; ++i) {
        MSFlexGrid1->setRow(i);
        if (MSFlexGrid1->cellBackColor() == kMarked) marked << MSFlexGrid1->textMatrix(i, 2);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    try {
        playback::BuildResult built = playback::buildTrackList(*librarydb_, marked);
        trackcursor_ = std::move(built.trackcursor);
        trackcursorOpen_ = true;
        QStringList lines;
        for (const auto& s : built.skipped)
            lines << QStringLiteral("%1  %2")
                         .arg(s.path.isEmpty() ? QStringLiteral("（パスなし）") : QDir::toNativeSeparators(s.path), s.reason);
        if (built.skippedFiles > 0)
            lines << QStringLiteral("名前を読み取れないファイル %1 件").arg(built.skippedFiles);
        if (!lines.isEmpty()) services_.notices->skippedFolders(lines);
        return true;
    } catch (const LibraryError& e) {
        trackcursor_ = {};
        trackcursorOpen_ = false;
        services_.notices->error(e.message());
        return false;
    }
}

void Form1::Command3_Click() {
    if (Label6->text() != kPausedMarker) {
        if (!buildTrackList()) {
            showStoppedSet();
            return;
        }
        if (!trackcursor_.eof() && playrun(0) == RunResult::Stopped) return;
    } else {
        MMControl1->command(QStringLiteral("Pause"));
        Label6->setText(QString());
    }
    showPlayingSet();
}

void Form1::Command4_Click() { playrun(1); }

void Form1::Command5_Click() { playrun(2); }

void Form1::Command6_Click() {
    cutoff();
    showStoppedSet();
}

void Form1::Command7_Click() {
    Label6->setText(kPausedMarker);
    MMControl1->command(QStringLiteral("Pause"));
    showStoppedSet();
}

void Form1::MMControl1_Done() {
    if (skipdone == kTrue) {
        skipdone = kFalse;
        return;
    }
    playrun(1);
}

// ---- track choice and start -------------------------------------------------------------

Form1::RunResult Form1::playrun(int direction) {
    playback::Direction dir = playback::directionFrom(direction);
    library::Cursor* cursor = trackcursorOpen_ ? &trackcursor_ : nullptr;
    const int tracks = cursor ? cursor->recordCount() : 0;
    for (int failures = 0;;) {
        try {
            if (!playback::choosetrack(cursor, mode(), dir, *librarydb_, *services_.random))
                return RunResult::NotStarted;
        } catch (const LibraryError& e) {
            services_.notices->error(e.message());
            return RunResult::NotStarted;
        }
        switch (starttrack()) {
            case StartOutcome::Started:
                return RunResult::Started;
            case StartOutcome::DeviceFailed:
                stopAfterFailure();
                return RunResult::Stopped;
            case StartOutcome::FileFailed:
                // Go on as if the track had ended at once, unless nothing else could play.
                if (mode().repeat || ++failures >= tracks) {
                    stopAfterFailure();
                    return RunResult::Stopped;
                }
                dir = playback::Direction::Next;
                break;
        }
    }
}

Form1::StartOutcome Form1::starttrack() {
    const QString path = trackcursor_.fields(0);
    Label3->setText(QStringLiteral(" ") + path);
    MMControl1->setDeviceType(QStringLiteral("Waveaudio"));
    cutoff();
    MMControl1->setFileName(path);
    if (!MMControl1->command(QStringLiteral("Open")) || !MMControl1->command(QStringLiteral("Play"))) {
        if (MMControl1->error() == audio::PlayerError::Device) {
            services_.notices->error(QStringLiteral("音声を出力できません。\n%1").arg(MMControl1->errorText()));
            return StartOutcome::DeviceFailed;
        }
        reportTrackFailure(path);
        return StartOutcome::FileFailed;
    }
    const qint64 length = MMControl1->length();
    Label2->setText(timetext(length));
    Slider1->setMaximum(static_cast<int>(length / 100));
    Slider1->setValue(0);
    Label7->setText(QStringLiteral("00:00"));
    return StartOutcome::Started;
}

void Form1::reportTrackFailure(const QString& path) {
    services_.notices->trackProblem(
        QStringLiteral("「%1」\n%2").arg(QDir::toNativeSeparators(path), MMControl1->errorText()));
}

void Form1::stopAfterFailure() {
    MMControl1->command(QStringLiteral("Close"));
    Label6->setText(QString());
    showStoppedSet();
}

// ---- position display and seeking -------------------------------------------------------

void Form1::Timer1_Timer() {
    Label7->setText(timetext(MMControl1->position()));
    Slider1->setValue(static_cast<int>(MMControl1->position() / 100));
}

void Form1::Slider1_Click(int value) {
    if (Label3->text().isEmpty()) return;  // nothing has started yet: no file to seek in
    const bool idle = Command3->isEnabled();  // paused, or stopped
    MMControl1->setDeviceType(QStringLiteral("Waveaudio"));
    cutoff();
    MMControl1->setDeviceType(QStringLiteral("Waveaudio"));
    const QString path = Label3->text().mid(1);
    MMControl1->setFileName(path);
    if (!MMControl1->command(QStringLiteral("Open"))) {
        reportTrackFailure(path);
        stopAfterFailure();
        return;
    }
    MMControl1->setFrom(static_cast<qint64>(value) * 100);
    if (!MMControl1->command(QStringLiteral("Play"))) {
        if (MMControl1->error() == audio::PlayerError::Device)
            services_.notices->error(QStringLiteral("音声を出力できません。\n%1").arg(MMControl1->errorText()));
        else
            reportTrackFailure(path);
        stopAfterFailure();
        return;
    }
    if (idle) {  // the seek started playback: bring the transport into step
        Label6->setText(QString());
        showPlayingSet();
    }
}
