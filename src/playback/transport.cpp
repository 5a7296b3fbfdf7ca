#include "playback/transport.h"

#include <QDir>

#include "playback/trackbuild/tracklist.h"

namespace playback {

using audio::PlaybackId;
using Report = PlayerReport::Kind;

namespace {
bool sameMode(Mode a, Mode b) { return a.repeat == b.repeat && a.shuffle == b.shuffle; }

PlayerReport reportOf(Report kind, PlaybackId id) {
    PlayerReport r;
    r.kind = kind;
    r.id = id;
    return r;
}
}  // namespace

Transport::Transport(audio::Player& player, library::LibraryDb& db, RandomSource& random, ModeSource mode,
                     QObject* parent)
    : QObject(parent), player_(player), db_(db), random_(random), mode_(std::move(mode)) {
    connect(&player_, &audio::Player::started, this, [this](PlaybackId id, qint64 lengthMs) {
        PlayerReport r = reportOf(Report::Started, id);
        r.lengthMs = lengthMs;
        report(r);
    });
    connect(&player_, &audio::Player::aboutToEnd, this,
            [this](PlaybackId id) { report(reportOf(Report::AboutToEnd, id)); });
    connect(&player_, &audio::Player::ended, this, [this](PlaybackId id) { report(reportOf(Report::Ended, id)); });
    connect(&player_, &audio::Player::failed, this, [this](PlaybackId id, audio::PlayerError kind, const QString& why) {
        PlayerReport r = reportOf(Report::Failed, id);
        r.error = kind;
        r.reason = why;
        report(r);
    });
    connect(&build_, &TrackBuild::progress, this, &Transport::buildProgress);
    connect(&build_, &TrackBuild::finished, this, &Transport::builtTrackList);
    connect(&build_, &TrackBuild::failed, this, &Transport::buildFailed);
    connect(&build_, &TrackBuild::cancelled, this, &Transport::buildCancelled);
    // Writes the window does not wait for (a pick's shuffle history, the rest of a list being
    // stored) may fail later: told as any failure of the library.
    db_.setLaterFailureHandler(this, [this](const library::LibraryError& e) { emit fatalError(e.message()); });
}

Transport::~Transport() = default;  // a build still running is waited for (TrackBuild)

Transport::Status Transport::status() const {
    if (phase_ == Phase::Paused) return Status::Paused;
    if (phase_ == Phase::Playing && current_.id != 0) return Status::Playing;
    return Status::Stopped;
}

bool Transport::canSeek() const {
    const bool pressable = phase_ == Phase::Idle || phase_ == Phase::Playing || phase_ == Phase::Paused;
    return pressable && !seekPath().isEmpty();
}

void Transport::setPhase(Phase next) {
    const bool wasPaused = paused();
    const bool wasPlayingSet = playingSet();
    phase_ = next;
    if (paused() != wasPaused) emit pausedChanged(paused());
    if (playingSet() != wasPlayingSet) emit buttonsChanged(playingSet());
    noteStatus();
}

void Transport::noteStatus() {
    const Status now = status();
    if (now == lastStatus_) return;
    lastStatus_ = now;
    emit statusChanged(now);
}

// ---- presses ----------------------------------------------------------------------------

void Transport::play(const QStringList& markedFolders) {
    if (!canPlay()) return;
    if (phase_ == Phase::Paused) {
        player_.resume();
        setPhase(Phase::Playing);
        return;
    }
    forgetPlaybacks();  // the player rests in the stopped set; the old list's places go
    setPhase(Phase::Building);
    heldReports_.close();
    // The library is the build's until it returns (builtTrackList or buildFailed).
    // In path order (or repeat) the first track needs nothing of the library: it starts as
    // soon as the list is known, while the list is still being stored.
    build_.start(db_, markedFolders, folderSource_ ? folderSource_() : nullptr, !mode_().shuffle);
    emit buildStarted();
}

void Transport::next() {
    if (canNext()) press(Direction::Next);
}

void Transport::previous() {
    if (canPrevious()) press(Direction::Previous);
}

void Transport::pause() {
    if (!canPause()) return;
    player_.pause();  // a queued pick stays queued and follows on after the resume
    setPhase(Phase::Paused);
}

void Transport::stop() {
    if (!canStop()) return;
    if (phase_ != Phase::Playing) {
        phase_ = Phase::CallingOff;
        build_.cancel();
        return;
    }
    player_.stop();
    if (inTail()) trackcursor_ = heardPlace_;  // the picks after the heard track are taken back
    forgetPlaybacks();
    setPhase(Phase::Idle);
}

void Transport::seek(qint64 ms) {
    if (!canSeek()) return;
    const QString path = seekPath();
    if (inTail()) trackcursor_ = heardPlace_;
    failures_ = 0;
    setPhase(Phase::Playing);  // from paused or stopped too: the seek starts playback
    startPlayback(path, ms, Kind::Seek);
    emit seeked(ms);
}

void Transport::shutdown() {
    phase_ = Phase::ShutDown;  // the window goes: no button set is told
    build_.cancel();
    player_.stop();
    forgetPlaybacks();
}

QString Transport::seekPath() const {
    // A track pressed for but not heard yet is the one the slider means.
    return current_.id != 0 && !currentHeard_ ? current_.path : shownPath_;
}

// ---- the list and the choice ------------------------------------------------------------

void Transport::builtTrackList(const BuildResult& built) {
    trackcursor_ = built.trackcursor;
    trackcursorOpen_ = true;
    emit buildEnded();
    if (phase_ != Phase::ShutDown) {
        QStringList lines;
        for (const auto& s : built.skipped)
            lines << QStringLiteral("%1  %2").arg(
                s.path.isEmpty() ? QStringLiteral("（パスなし）") : QDir::toNativeSeparators(s.path), s.reason);
        if (built.skippedFiles > 0) lines << QStringLiteral("名前を読み取れないファイル %1 件").arg(built.skippedFiles);
        if (!lines.isEmpty()) emit foldersSkipped(lines);
        if (trackcursor_.eof() && built.listedFolders > 0) {
            emit nothingFound(
                QStringLiteral("印を付けたフォルダに .wav ファイルが見つかりませんでした。"),
                built.otherCaseNames > 0
                    ? QStringLiteral("名前が .WAV や .Wav のように大文字で終わるファイルが %L1 件ありました。"
                                     "再生するのは、名前が小文字の .wav で終わるファイルだけです。")
                          .arg(built.otherCaseNames)
                    : QString());
        }
        if (phase_ == Phase::CallingOff) {  // stopped before the list came: it is kept, not played
            phaseAfterBuild(Phase::Idle);
        } else {
            if (!trackcursor_.eof()) playrun(Direction::Current);
            phaseAfterBuild(Phase::Playing);
        }
    }
    heldReports_.open([this](const PlayerReport& r) { report(r); });
}

void Transport::buildFailed(const QString& message) {
    trackcursor_ = {};
    trackcursorOpen_ = false;
    emit buildEnded();
    if (phase_ != Phase::ShutDown) {
        emit fatalError(message);
        phaseAfterBuild(Phase::Idle);
    }
    heldReports_.open([this](const PlayerReport& r) { report(r); });
}

void Transport::buildCancelled() {
    // The list before the build stays, as the file holds it (the build's writes were rolled back).
    emit buildEnded();
    if (phase_ != Phase::ShutDown) phaseAfterBuild(Phase::Idle);
    heldReports_.open([this](const PlayerReport& r) { report(r); });
}

void Transport::phaseAfterBuild(Phase next) {
    setPhase(next);
    if (next != Phase::Playing) emit buttonsChanged(false);  // the window showed the build's set meanwhile
}

bool Transport::choose(Direction direction) {
    try {
        return choosetrack(trackcursorOpen_ ? &trackcursor_ : nullptr, mode_(), direction, db_, random_);
    } catch (const library::LibraryError& e) {
        emit fatalError(e.message());
        return false;
    }
}

bool Transport::wouldStart(Direction direction) const {
    if (phase_ != Phase::Playing || !trackcursorOpen_) return false;
    // As press() would choose, on a copy: in the tail from where the heard track stands.
    library::Cursor place = inTail() ? heardPlace_ : trackcursor_;
    if (place.eof() && place.bof()) return false;
    const Mode mode = mode_();
    if (mode.repeat) return !place.eof() && !place.bof();
    if (mode.shuffle) return true;
    if (direction == Direction::Next) {
        if (place.eof()) return false;
        place.moveNext();
        return !place.eof();
    }
    if (place.bof()) return false;
    place.movePrevious();
    return !place.bof();
}

void Transport::playrun(Direction direction) {
    if (choose(direction)) startPlayback(trackcursor_.fields(0), 0, Kind::Track);
}

void Transport::press(Direction direction) {
    failures_ = 0;
    if (!inTail()) {
        playrun(direction);
        return;
    }
    // In the tail: the press is about the heard track, not the picks queued behind it.
    const Mode mode = mode_();
    if (!picks_.empty() && (mode.repeat || mode.shuffle) && sameMode(mode, picks_.front().mode)) {
        // Direction plays no part here, so the first pick is what the press would choose.
        const Pick first = picks_.front();
        trackcursor_ = first.place;
        startPlayback(first.playback.path, 0, Kind::Track);
        return;
    }
    library::Cursor pick = trackcursor_;
    trackcursor_ = heardPlace_;
    if (!choose(direction)) {
        trackcursor_ = std::move(pick);  // nothing that way: the tail runs on into the pick
        return;
    }
    startPlayback(trackcursor_.fields(0), 0, Kind::Track);
}

void Transport::startPlayback(const QString& path, qint64 fromMs, Kind kind) {
    picks_.clear();
    after_ = After::Unchosen;
    current_ = {player_.play(path, fromMs), path, kind};
    currentHeard_ = false;
    // A track started without a press (an end, a failure) while paused holds too, so that
    // the sound agrees with the marker.
    if (phase_ == Phase::Paused) player_.pause();
    noteStatus();
}

bool Transport::queueNext() {
    const Mode mode = mode_();
    if (!choose(Direction::Next)) return false;
    const QString path = trackcursor_.fields(0);
    picks_.push_back({{player_.queue(path), path, Kind::Track}, trackcursor_, mode});
    return true;
}

int Transport::pickIndex(PlaybackId id) const {
    for (size_t k = 0; k < picks_.size(); ++k)
        if (picks_[k].playback.id == id) return static_cast<int>(k);
    return -1;
}

void Transport::advanceToPick(int k) {
    const Pick next = picks_[k];
    picks_.erase(picks_.begin(), picks_.begin() + k + 1);
    current_ = next.playback;
    currentHeard_ = false;
    heardPlace_ = next.place;  // what is still lined up follows it
}

void Transport::payOwedChoice() {
    if (after_ != After::Owed || picks_.size() >= kMaxPicks) return;
    after_ = After::Unchosen;
    onAboutToEnd();
}

void Transport::forgetPlaybacks() {
    current_ = {};
    currentHeard_ = false;
    picks_.clear();
    after_ = After::Unchosen;
    failures_ = 0;
    noteStatus();
}

void Transport::stopAfterFailure() {
    player_.stop();
    forgetPlaybacks();
    setPhase(Phase::Idle);
}

// ---- the player's reports ---------------------------------------------------------------

void Transport::report(const PlayerReport& r) {
    if (heldReports_.hold(r) || phase_ == Phase::ShutDown || isStale(r)) return;
    switch (r.kind) {
        case Report::Started:
            onStarted(r);
            break;
        case Report::AboutToEnd:
            onAboutToEnd();
            break;
        case Report::Ended:
            onEnded();
            break;
        case Report::Failed:
            onFailed(r);
            break;
    }
}

bool Transport::isStale(const PlayerReport& r) const {
    if (r.id == 0) return true;
    // A pick says that it is heard, that it cannot be, or, for the last one lined up, that
    // all of it is handed over (it is shorter than the player's buffer): the next is due.
    if (const int k = pickIndex(r.id); k >= 0) {
        if (r.kind == Report::AboutToEnd) return k + 1 != static_cast<int>(picks_.size()) || endChosen();
        return r.kind != Report::Started && r.kind != Report::Failed;
    }
    // Anything else that is not the playback followed was cut off: however many of its
    // reports are still on their way, they change nothing.
    if (r.id != current_.id) return true;
    switch (r.kind) {
        case Report::Started:
        case Report::Failed:
            return currentHeard_;
        case Report::AboutToEnd:
            return inTail();
        case Report::Ended:
            return false;
    }
    return true;
}

void Transport::onStarted(const PlayerReport& r) {
    // The heard track changed over to a pick (the first, unless one before it was too short
    // to be told of).
    if (const int k = pickIndex(r.id); k >= 0) {
        advanceToPick(k);
        payOwedChoice();
    }
    currentHeard_ = true;
    failures_ = 0;
    // A seek in the shown track leaves the total and the range alone.
    const bool sameTrack = current_.kind == Kind::Seek && current_.path == shownPath_;
    shownPath_ = current_.path;
    shownLengthMs_ = r.lengthMs;
    if (!sameTrack) {
        ++shownSerial_;
        emit trackShown(shownPath_, shownLengthMs_);
    }
}

void Transport::onAboutToEnd() {
    // The last playback lined up (the heard one, or a pick behind it) is all handed over:
    // choose now what its end would choose, and queue it so that it follows seamlessly.
    if (picks_.size() >= kMaxPicks) {
        after_ = After::Owed;
        return;
    }
    if (picks_.empty()) heardPlace_ = trackcursor_;
    after_ = queueNext() ? After::Unchosen : After::Nothing;
}

void Transport::onEnded() {
    const bool picked = inTail();
    if (!picks_.empty()) {
        // Queued after the last sample was out: the player starts it now, not seamlessly.
        advanceToPick(0);
        payOwedChoice();
        return;
    }
    const bool stopNow = after_ == After::Stop;
    after_ = After::Unchosen;
    current_ = {};
    currentHeard_ = false;
    noteStatus();
    if (stopNow) {
        stopAfterFailure();
        return;
    }
    // Without an early word the choice is made now. Otherwise the list has run out: the
    // player rests and the playing set stays.
    if (!picked) playrun(Direction::Next);
}

void Transport::onFailed(const PlayerReport& r) {
    if (r.error == audio::PlayerError::Device) {
        stopAfterFailure();
        emit fatalError(QStringLiteral("音声を出力できません。\n%1").arg(r.reason));
        return;
    }
    const int pick = pickIndex(r.id);
    const bool aPick = pick >= 0;
    const Playback failed = aPick ? picks_[pick].playback : current_;
    const bool repeat = mode_().repeat;
    const int tracks = trackcursorOpen_ ? trackcursor_.recordCount() : 0;
    // Go on as if the track had ended at once, unless nothing else could play; a seek that
    // fails is that track's failure too.
    const bool tryNext = !repeat && ++failures_ < tracks;
    bool goesOn = false;
    if (aPick) {
        // What is lined up plays on; the list stops after it when nothing could follow.
        // (Only the last pick can fail: the next is queued only once the one before it is
        // all handed over.)
        picks_.erase(picks_.begin() + pick);
        goesOn = tryNext && queueNext();
        if (!tryNext)
            after_ = After::Stop;
        else if (!goesOn)
            after_ = After::Nothing;
        else if (after_ != After::Owed)
            after_ = After::Unchosen;
    } else if (tryNext) {
        current_ = {};
        currentHeard_ = false;
        if (choose(Direction::Next)) {
            startPlayback(trackcursor_.fields(0), 0, Kind::Track);
            goesOn = true;
        }
        // else the list has run out: the player rests and the playing set stays
        noteStatus();
    } else {
        stopAfterFailure();
    }
    emit trackFailed(failed.path, r.reason, goesOn);
}

}  // namespace playback
