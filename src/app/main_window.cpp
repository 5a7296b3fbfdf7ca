#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <algorithm>

#include "folders/folder_drop.h"
#include "folders/folderlist.h"
#include "folders/registration_dialog.h"
#include "playback/timetext.h"
#include "widgets/media_keys.h"

using library::LibraryError;
using library::Stmt;
using playback::timetext;

namespace {
const QString kPausedMarker = QStringLiteral("stop");  // pausedMarker_'s text while paused
}  // namespace

MainWindow::MainWindow(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    player_ = services_.player;
    layoutControls();
    buildWait_ = new BuildWait(this, fileNameLabel_, this);
    buildWait_->setButtons(playButton_, stopButton_, {nextButton_, previousButton_, pauseButton_});
    services_.notices->setOwner(this);

    connect(folderGrid_, &FolderGrid::gridClick, this, &MainWindow::folderGridClicked);
    connect(addButton_, &QPushButton::clicked, this, &MainWindow::addClicked);
    // A folder dropped on the list (or a file, for its folder) opens the registration with that
    // folder chosen; several are refused in words.
    connect(folderGrid_, &FolderGrid::folderDropped, this, [this](const QString& folder) {
        addClicked();
        if (registrationDialog_) registrationDialog_->setChosenFolder(storedFolderPath(folder));
    });
    connect(folderGrid_, &FolderGrid::tooManyFolders, this,
            [this](const QStringList& folders) { services_.notices->note(tooManyFoldersText(int(folders.size()))); });
    connect(deleteButton_, &QPushButton::clicked, this, &MainWindow::deleteClicked);
    connect(playButton_, &PictureButton::clicked, this, &MainWindow::playClicked);
    connect(nextButton_, &PictureButton::clicked, this, &MainWindow::nextClicked);
    connect(previousButton_, &PictureButton::clicked, this, &MainWindow::previousClicked);
    connect(stopButton_, &PictureButton::clicked, this, &MainWindow::stopClicked);
    connect(pauseButton_, &PictureButton::clicked, this, &MainWindow::pauseClicked);
    connect(tickTimer_, &QTimer::timeout, this, &MainWindow::tick);
    connect(positionSlider_, &SeekSlider::mouseDown, tickTimer_, qOverload<>(&QTimer::stop));
    connect(positionSlider_, &SeekSlider::mouseUp, tickTimer_, qOverload<>(&QTimer::start));
    connect(positionSlider_, &SeekSlider::clickedValue, this, &MainWindow::positionChosen);
    gone_ = std::make_unique<WindowGoneWatch>(*this, [this] { endProgram(); });
    if (player_)
        connect(player_, &audio::Player::outputGone, this, [this](bool gone) { services_.notices->outputGone(gone); });
    new MediaKeys(this, {playButton_, pauseButton_, stopButton_, nextButton_, previousButton_});
}

MainWindow::~MainWindow() { delete registrationDialog_.data(); }

PictureButton* MainWindow::button(TransportButton role) const {
    PictureButton* const inRoleOrder[] = {previousButton_, playButton_, nextButton_, pauseButton_, stopButton_};
    return inRoleOrder[static_cast<int>(role)];
}

QCheckBox* MainWindow::box(ModeBox role) const { return role == ModeBox::Shuffle ? shuffleBox_ : repeatBox_; }

bool MainWindow::load(QString* error) {
    gridhead();
    try {
        if (services_.openLibrary) {
            OpenedLibrary opened = services_.openLibrary();
            librarydb_ = std::move(opened.db);
            folders::gridset(*folderGrid_, *folderCountLabel_, std::move(opened.folders));
        } else {
            struct Wipe {  // needed only while the file is keyed
                QString& password;
                ~Wipe() { library::wipePassword(password); }
            } wipe{services_.password};
            librarydb_ = library::LibraryDb::open(services_.databasePath, services_.password);
            gridset();
        }
        transport_ =
            std::make_unique<playback::Transport>(*player_, *librarydb_, *services_.random, [this] { return mode(); });
        connectTransport();
    } catch (const LibraryError& e) {
        if (error) *error = e.message();
        return false;
    }
    int row = folderGrid_->row();
    celset(row);
    showStoppedSet();
    totalTimeLabel_->setText(QStringLiteral("00:00"));
    elapsedLabel_->setText(QStringLiteral("00:00"));
    folderGrid_->setFocus();
    tickTimer_->start();
    return true;
}

void MainWindow::gridhead() { folders::gridhead(*folderGrid_); }

void MainWindow::gridset() { folders::gridset(*folderGrid_, *folderCountLabel_, *librarydb_); }

void MainWindow::celset(int& row) { folders::celset(*folderGrid_, row); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!isEnabled()) {  // the registration dialog is open: the close box does nothing
        event->ignore();
        return;
    }
    if (buildWait_->active()) {  // the build is called off; the window closes once it has returned
        if (transport_) transport_->shutdown();
        buildWait_->holdClose();
        event->ignore();
        return;
    }
    if (transport_)
        transport_->shutdown();
    else
        player_->stop();
    event->accept();
}

void MainWindow::endProgram() {
    if (registrationDialog_) registrationDialog_->close();  // enables this window again
    close();
    // Modal boxes and dialogs have loops of their own; all of them end here.
    QCoreApplication::exit(0);
}

// ---- folder list ------------------------------------------------------------------------

void MainWindow::folderGridClicked() {
    folders::toggleMark(*folderGrid_);
    int row = folderGrid_->row();
    celset(row);
}

void MainWindow::deleteClicked() {
    const int r = folderGrid_->row();
    if (!folders::holdsFolder(*folderGrid_, r)) return;  // the header or the empty row
    if (!folders::confirmDelete(this, folderGrid_->textMatrix(r, 1))) return;
    try {
        librarydb_->execute(Stmt::folderdel, {folderGrid_->textMatrix(r, 2)});
        // Only the list is refilled: the transport, its track list and the sound go on, as
        // after a registration (the track table is not the folder table).
        gridset();
    } catch (const LibraryError& e) {
        services_.notices->error(e.message());
    }
}

void MainWindow::addClicked() {
    registrationDialog_ = new RegistrationDialog(
        this, *librarydb_, services_.chooseFolder, [this] { gridset(); }, services_.notices, &lastChosenFolder_);
    registrationDialog_->show();
    setEnabled(false);
}

// ---- transport --------------------------------------------------------------------------

playback::Mode MainWindow::mode() const {
    return {repeatBox_->checkState() == Qt::Checked, shuffleBox_->checkState() == Qt::Checked};
}

void MainWindow::connectTransport() {
    playback::Transport* t = transport_.get();
    connect(t, &playback::Transport::trackShown, this, &MainWindow::showTrack);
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
            [this](bool paused) { pausedMarker_->setText(paused ? kPausedMarker : QString()); });
    connect(t, &playback::Transport::trackFailed, this, &MainWindow::reportTrackFailure);
    connect(t, &playback::Transport::foldersSkipped, this,
            [this](const QStringList& lines) { services_.notices->skippedFolders(lines); });
    connect(t, &playback::Transport::nothingFound, this, [this](const QString& text, const QString& details) {
        services_.notices->note(details.isEmpty() ? text : text + QLatin1Char('\n') + details);
    });
    // Queued: the box waits for the user in a loop of its own, which must not run inside
    // the transport's handling of a press or a report.
    connect(
        t, &playback::Transport::fatalError, this, [this](const QString& text) { services_.notices->error(text); },
        Qt::QueuedConnection);
}

void MainWindow::showTrack(const QString& path, qint64 lengthMs) {
    buildWait_->settled(true);
    fileNameLabel_->setText(QStringLiteral(" ") + path);
    fileNameLabel_->setToolTip(QDir::toNativeSeparators(path));  // the whole path, where the label cuts it off
    totalTimeLabel_->setText(timetext(lengthMs));
    positionSlider_->setMaximum(static_cast<int>(lengthMs / 100));
    positionSlider_->setValue(0);
    elapsedLabel_->setText(QStringLiteral("00:00"));
}

void MainWindow::showPlayingSet() { showButtonSet(true); }

void MainWindow::showStoppedSet() { showButtonSet(false); }

void MainWindow::showButtonSet(bool playing) {
    // A focused button that the set disables hands the focus to the one that takes its place
    // (▶ to ❚❚, the others to ▶), not to the next control in the Tab order: after ▶ pressed
    // with Space, the next Space would tick 「シャッフル」.
    PictureButton* const others[] = {nextButton_, previousButton_, stopButton_, pauseButton_};
    QWidget* focused = focusWidget();
    const bool losesFocus = playing ? focused == playButton_ : std::ranges::find(others, focused) != std::end(others);
    if (playing) {
        for (PictureButton* b : others) b->setEnabled(true);
        if (losesFocus) pauseButton_->setFocus(Qt::OtherFocusReason);
        playButton_->setEnabled(false);
    } else {
        playButton_->setEnabled(true);
        if (losesFocus) playButton_->setFocus(Qt::OtherFocusReason);
        for (PictureButton* b : others) b->setEnabled(false);
    }
}

void MainWindow::reportTrackFailure(const QString& path, const QString& reason, bool goesOn) {
    services_.notices->trackProblem(QStringLiteral("「%1」\n%2").arg(QDir::toNativeSeparators(path), reason), goesOn);
}

QStringList MainWindow::markedFolders() {
    const int last = folderGrid_->rows() - 1;
    folderGrid_->setCol(0);
    QStringList marked;
    for (int i = 1; i <= last; ++i) {
        folderGrid_->setRow(i);
        if (folderGrid_->cellBackColor() == folders::kMarkColour) marked << folderGrid_->textMatrix(i, 2);
    }
    return marked;
}

void MainWindow::playClicked() {
    if (transport_->building()) return;  // a press that comes other than by input (media keys)
    if (transport_->paused()) {          // resume: the folders are not read again
        transport_->play({});
        return;
    }
    // The build runs off the window thread; buildWait_ holds the window meanwhile.
    transport_->play(markedFolders());
}

void MainWindow::nextClicked() { transport_->next(); }

void MainWindow::previousClicked() { transport_->previous(); }

void MainWindow::stopClicked() { transport_->stop(); }

void MainWindow::pauseClicked() { transport_->pause(); }

// ---- position display and seeking -------------------------------------------------------

void MainWindow::tick() {
    const qint64 at = transport_ ? transport_->position() : 0;
    elapsedLabel_->setText(timetext(at));
    positionSlider_->setValue(static_cast<int>(at / 100));
}

void MainWindow::positionChosen(int value) { transport_->seek(static_cast<qint64>(value) * 100); }
