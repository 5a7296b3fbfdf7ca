#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "audio/player.h"
#include "library/cursor.h"
#include "library/librarydb.h"
#include "playback/held_reports.h"
#include "playback/player_report.h"
#include "playback/trackbuild/trackbuild.h"
#include "playback/trackchoice.h"

namespace playback {

// The transport of the main window without the window: the track list and its cursor
// (`trackcursor`), the choice of the next track (`playrun`), the start of a track and the
// seek, the paused state, the failure loop, and which reports of the player count: only
// those of the playback the transport follows, or of one it queued (the window's design
// has a one-shot flag, `skipdone`, for this; playback ids tell a stale report exactly,
// however many are on their way).
//
// Threads: every member is touched on the window thread only: the presses, the getters,
// the player's reports (queued events from the player), the build's signals, the library's
// later failures (posted to this object by the library) and the mode getter. The one other
// thread is the build's worker (TrackBuild): from play() until the build returns it holds
// the library, and the transport leaves the library and the list alone meanwhile (presses
// but stop do nothing, reports are held).
//
// The window follows the sound: a track is "shown" when its first sample is heard, and a
// press acts on the track being heard. The next track is chosen early, when the player says
// the heard one is about to end, and queued behind it so that the change is seamless; until
// it is heard, the transport can take that choice back (the "tail"). A pick shorter than the
// player's buffer is all handed over before it is heard: the one after it is chosen and
// queued at that word too, so a run of short tracks lines up several picks behind the heard
// track, each followed seamlessly, and a press still acts on the heard one.
//
// The presses do what the buttons of the window do and nothing while their button would be
// disabled (see canPlay() and the others), so another remote control can call them as they
// are.
class Transport : public QObject {
    Q_OBJECT
public:
    // Read at each choice: the state of the two check boxes.
    using ModeSource = std::function<Mode()>;

    Transport(audio::Player& player, library::LibraryDb& db, RandomSource& random, ModeSource mode,
              QObject* parent = nullptr);
    ~Transport() override;

    // ---- presses ----
    // Play: while paused, resumes (the folders are not read). Otherwise builds a new list
    // from the marked folders' paths (in grid order) and starts its first track.
    void play(const QStringList& markedFolders);
    void next();
    void previous();
    void pause();
    void stop();
    // Plays the shown track from ms (the slider's click). Does nothing before anything was
    // heard.
    void seek(qint64 ms);
    // The program ends: silence now, and nothing starts any more.
    void shutdown();

    // ---- what the presses may do now: the buttons' enabled sets ----
    // While a build runs only stop may be pressed: it calls the build off. After shutdown
    // nothing may be pressed.
    bool canPlay() const { return phase_ == Phase::Idle || phase_ == Phase::Paused; }
    bool canNext() const { return phase_ == Phase::Playing; }
    bool canPrevious() const { return phase_ == Phase::Playing; }
    bool canPause() const { return phase_ == Phase::Playing; }
    bool canStop() const {
        return phase_ == Phase::Playing || phase_ == Phase::Building || phase_ == Phase::CallingOff;
    }
    bool canSeek() const;
    // Whether a press of next or previous would start a track now: false where the list
    // in path order has nothing that way, or the list is empty.
    bool wouldStart(Direction direction) const;

    enum class Status { Stopped, Playing, Paused };
    Status status() const;
    bool playingSet() const { return phase_ == Phase::Playing; }
    bool paused() const { return phase_ == Phase::Paused; }  // the window's "stop" marker

    // The track shown: the one heard last (empty before any was heard), and a number that
    // changes with each track shown (a track heard again gets a new one).
    QString heardPath() const { return shownPath_; }
    qint64 heardLengthMs() const { return shownLengthMs_; }
    quint64 heardSerial() const { return shownSerial_; }
    // Where the sound is in the heard track, in ms; 0 after stop or before any start.
    qint64 position() const { return player_.position(); }
    // The list of the last build; null before any build.
    const library::Cursor* trackcursor() const { return trackcursorOpen_ ? &trackcursor_ : nullptr; }

    // Every report of the player comes in here (the constructor connects the player's
    // signals to it). While a build runs, reports wait and are handled, in order, once it
    // has returned and the new list's first track has been started.
    void report(const PlayerReport& r);

    // The build of a new list runs off the window thread (see TrackBuild): from play() until
    // buildEnded() the library is the build's, every press but stop is ignored, and reports
    // wait. Stop (and shutdown) call the build off: nothing of it plays or is kept, and the
    // list before it stays (in the file as well), as if Play had not been pressed.
    bool building() const { return build_.running(); }
    int reportsWaiting() const { return heldReports_.size(); }
    // Where builds list the folders (tests hand in a stand-in); null: the real file system.
    using FolderSourceMaker = std::function<std::unique_ptr<FolderSource>()>;
    void setFolderSource(FolderSourceMaker maker) { folderSource_ = std::move(maker); }

signals:
    // A track is heard: the window shows its path and length, the elapsed time 00:00.
    void trackShown(const QString& path, qint64 lengthMs);
    // Which button set the window shows: the playing set (Play disabled, the rest enabled)
    // or the stopped set.
    void buttonsChanged(bool playingSet);
    void pausedChanged(bool paused);
    // status() changed.
    void statusChanged(playback::Transport::Status status);
    // A seek started the shown track at ms.
    void seeked(qint64 ms);
    // A track could not be played; goesOn says whether another track was started for it.
    void trackFailed(const QString& path, const QString& reason, bool goesOn);
    // A failure the user must acknowledge (the library failed, no audio output at all).
    void fatalError(const QString& text);
    // Marked folders that the build had to leave out, one line each.
    void foldersSkipped(const QStringList& lines);
    // The marked folders were listed and held no track; details says what else was seen.
    void nothingFound(const QString& text, const QString& details);
    // A build has begun (the window shows Play disabled and stop enabled until buttonsChanged);
    // how many matching files it has found (throttled); it has returned or was called off
    // (emitted before the new list's first track is started, and before buttonsChanged).
    void buildStarted();
    void buildProgress(int found);
    void buildEnded();

private:
    // What the presses may do, and which button set and marker the window shows.
    enum class Phase {
        Idle,        // the stopped set: nothing pressed for yet, stopped, or stopped by failures
        Building,    // a new list is being built: only stop may be pressed
        CallingOff,  // stop was pressed during the build: its list is kept, not played
        Playing,     // the playing set; the list may have run out, the player resting
        Paused,      // the heard track is held and the marker shows
        ShutDown,    // the program ends: nothing starts any more
    };
    // Tells the window the button set and the marker that differ from the phase before.
    void setPhase(Phase next);

    enum class Kind { Track, Seek };
    struct Playback {
        audio::PlaybackId id = 0;
        QString path;
        Kind kind = Kind::Track;
    };

    void builtTrackList(const BuildResult& built);
    void buildFailed(const QString& message);
    void buildCancelled();
    // The phase after a build; the button set is told also when it is the one shown before.
    void phaseAfterBuild(Phase next);
    // The choice and the start of a track in a direction.
    void playrun(Direction direction);
    // A press of next or previous, wherever the heard track is.
    void press(Direction direction);
    bool choose(Direction direction);
    void startPlayback(const QString& path, qint64 fromMs, Kind kind);
    // Chooses what follows the last playback lined up and queues it; false when the list
    // runs out there.
    bool queueNext();
    // In the tail: the choice after the heard track has been made.
    bool inTail() const { return !picks_.empty() || endChosen(); }
    int pickIndex(audio::PlaybackId id) const;
    // The first k picks are heard and gone, and the next one becomes the playback followed.
    void advanceToPick(int k);
    // True when the report is not about the playback followed or one queued, or it is
    // about them and changes nothing.
    bool isStale(const PlayerReport& r) const;
    void onStarted(const PlayerReport& r);
    void onAboutToEnd();
    void onEnded();
    void onFailed(const PlayerReport& r);
    void forgetPlaybacks();
    void stopAfterFailure();
    QString seekPath() const;
    // Emits statusChanged when status() is not what it last told.
    void noteStatus();

    audio::Player& player_;
    library::LibraryDb& db_;
    RandomSource& random_;
    ModeSource mode_;

    library::Cursor trackcursor_;
    bool trackcursorOpen_ = false;

    // The playback followed: heard now, or started by a press and not heard yet.
    Playback current_;
    bool currentHeard_ = false;
    // A choice made early and handed to the player, not heard yet.
    struct Pick {
        Playback playback;
        library::Cursor place;  // trackcursor_ standing on it
        Mode mode;              // the check boxes when it was chosen
    };
    // The tail: the player said current_ is about to end and the choice after it is made.
    // picks_ are the choices lined up behind current_, in the order they will be heard;
    // trackcursor_ stands on the last, heardPlace_ where it stood for current_.
    std::vector<Pick> picks_;
    // At most this many picks are lined up (tracks of no length would line up without end).
    static constexpr size_t kMaxPicks = 16;
    // What follows the last playback lined up (current_, or the last pick).
    enum class After {
        Unchosen,  // nothing yet: its about-to-end has not come
        Owed,      // its about-to-end came while kMaxPicks were lined up: chosen once one is heard
        Nothing,   // chosen, and the list runs out there: the player rests after it
        Stop,      // nothing could play after it: the list stops once it ends
    };
    After after_ = After::Unchosen;
    bool endChosen() const { return after_ == After::Nothing || after_ == After::Stop; }
    void payOwedChoice();
    library::Cursor heardPlace_;
    int failures_ = 0;  // files failed in a row since a track was last heard or pressed for

    QString shownPath_;
    qint64 shownLengthMs_ = 0;
    quint64 shownSerial_ = 0;
    Status lastStatus_ = Status::Stopped;
    Phase phase_ = Phase::Idle;

    TrackBuild build_;
    FolderSourceMaker folderSource_;
    HeldReports heldReports_;  // closed while the build holds the library
};

}  // namespace playback
