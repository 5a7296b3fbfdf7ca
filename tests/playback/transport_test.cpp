// The transport without a window, against the player double stepped by hand. Reports are
// posted as queued events, as the real player posts them, so presses can come while
// reports are on their way ("." delivers them).
#include "playback/transport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include "support/fake_player.h"
#include "support/fixtures.h"
#include "support/scripted_random.h"
#include "support/wait.h"

namespace {

using audio::PlayerError;
using playback::Transport;

class TransportRig {
public:
    QTemporaryDir dbDir, music;
    std::unique_ptr<library::LibraryDb> db = fixtures::openFreshLibrary(dbDir);
    FakePlayer player;
    ScriptedRandom random;
    playback::Mode mode;
    Transport transport{player, *db, random, [this] { return mode; }};
    QString folder;
    QStringList problems;  // "t2+" (the list went on) or "t2-"
    QStringList errors;
    QStringList shown;  // each trackShown, as "t1"

    explicit TransportRig(int tracks) {
        QDir(music.path()).mkpath("m");
        folder = music.filePath("m") + "/";
        for (int i = 1; i <= tracks; ++i) fixtures::writeBytes(folder + QStringLiteral("t%1.wav").arg(i), "");
        QObject::connect(&transport, &Transport::trackFailed, [this](const QString& path, const QString&, bool goesOn) {
            problems << name(path) + (goesOn ? "+" : "-");
        });
        QObject::connect(&transport, &Transport::fatalError, [this](const QString& text) { errors << text; });
        QObject::connect(&transport, &Transport::trackShown,
                         [this](const QString& path, qint64) { shown << name(path); });
    }

    QString name(const QString& path) const {
        if (path.isEmpty()) return "-";
        return QString(path).remove(folder).remove(".wav");
    }
    QString t(int i) const { return folder + QStringLiteral("t%1.wav").arg(i); }

    void settle() {
        waitUntil([this] { return !transport.building(); });
        for (int i = 0; i < 100000 && player.undelivered() > 0; ++i) QCoreApplication::processEvents();
    }

    // Runs a script of presses (play next prev pause stop seek), player steps (hear near end
    // fail devfail, and qnear: the last queued track is all handed over before it is heard),
    // mode changes (shuffle repeat plain) and "." for delivering the reports.
    void run(const QString& script) {
        const QHash<QString, std::function<void()>> steps = {
            {".", [this] { settle(); }},
            {"play",
             [this] {
                 transport.play({folder});
                 waitUntil([this] { return !transport.building(); });  // the build returns first
             }},
            {"next", [this] { transport.next(); }},
            {"prev", [this] { transport.previous(); }},
            {"pause", [this] { transport.pause(); }},
            {"stop", [this] { transport.stop(); }},
            {"seek", [this] { transport.seek(5000); }},
            {"hear", [this] { player.hear(); }},
            {"near", [this] { player.nearEnd(); }},
            {"qnear", [this] { player.queuedNearEnd(); }},
            {"end", [this] { player.end(); }},
            {"fail", [this] { player.fail(); }},
            {"devfail", [this] { player.fail(PlayerError::Device, "装置がありません"); }},
            {"shuffle",
             [this] {
                 mode = {false, true};
             }},
            {"repeat",
             [this] {
                 mode = {true, false};
             }},
            {"plain", [this] { mode = {}; }},
        };
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            if (auto it = steps.find(step); it != steps.end())
                it.value()();
            else
                ADD_FAILURE() << "unknown step " << step.toStdString();
        }
        settle();
    }

    QString calls() const {
        QStringList out;
        for (const QString& c : player.log) out << name(c);
        return out.join(' ');
    }
    QString sound() const { return name(player.sounding.path); }
    QString buttons() const { return transport.playingSet() ? "playing" : "stopped"; }
};

struct Case {
    const char* what;
    int tracks;
    std::deque<int> draws;
    const char* script;
    // After the script:
    const char* heard;    // the track the transport shows
    const char* sound;    // the track the player sounds
    const char* buttons;  // the button set
    bool marker;          // paused
    const char* calls;    // what the player was told
    const char* problems;
};

// clang-format off
const Case kCases[] = {
    // The list and the early choice.
    {"plays the list through, each next track queued early", 3, {},
     "play . hear . near . end . near . end . near . end .",
     "t3", "-", "playing", false, "play:t1 queue:t2 queue:t3", ""},
    {"an end without an early word chooses at the end", 2, {},
     "play . hear . end . hear .",
     "t2", "t2", "playing", false, "play:t1 play:t2", ""},
    {"a pick queued after the last sample starts after the end", 3, {},
     "play . hear . near end . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2", ""},
    {"after the list ran out next does nothing and previous replays the last", 2, {},
     "play . hear . near . end . near . end . next . prev . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 play:t2", ""},
    {"stop then play builds the list again from its first track", 3, {},
     "play . hear . next . hear . stop . play . hear .",
     "t1", "t1", "playing", false, "play:t1 play:t2 stop play:t1", ""},
    {"stop after the list ran out then play plays it through again", 2, {},
     "play . hear . near . end . near . end . stop . play . hear . near . end .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 stop play:t1 queue:t2", ""},
    {"previous on the first track starts nothing and the end moves on to it", 2, {},
     "play . hear . prev . near . end .",
     "t1", "t1", "playing", false, "play:t1 queue:t1", ""},
    {"a seek before anything was heard does nothing", 2, {},
     "seek .",
     "-", "-", "stopped", false, "", ""},

    // Reports of cut-off playbacks change nothing, however many are on their way.
    {"a double next before either start lands two ahead", 4, {},
     "play . hear . next next . hear .",
     "t3", "t3", "playing", false, "play:t1 play:t2 play:t3", ""},
    {"two cut-offs queued before either report", 4, {},
     "play . hear . near end next next . hear .",
     "t3", "t3", "playing", false, "play:t1 play:t2 play:t3", ""},
    {"the start of a cut-off playback changes nothing", 4, {},
     "play . hear . next hear next . hear .",
     "t3", "t3", "playing", false, "play:t1 play:t2 play:t3", ""},
    {"the failure of a cut-off playback changes nothing", 3, {},
     "play . fail next . hear .",
     "t2", "t2", "playing", false, "play:t1 play:t2", ""},
    {"next while the pick's start is on its way lands one ahead", 4, {},
     "play . hear . near . end next . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 play:t2", ""},

    // Presses in the tail act on the track heard.
    {"next in the tail plays the track after the heard one", 3, {},
     "play . hear . near . next . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 play:t2", ""},
    {"previous in the tail plays the track before the heard one", 3, {},
     "play . hear . next . hear . near . prev . hear .",
     "t1", "t1", "playing", false, "play:t1 play:t2 queue:t3 play:t1", ""},
    {"previous in the tail of the first track lets the pick follow", 3, {},
     "play . hear . near . prev . end .",
     "t2", "t2", "playing", false, "play:t1 queue:t2", ""},
    {"shuffle: next in the tail starts the queued pick", 4, {3, 1, 4},
     "shuffle play . hear . near . next . hear .",
     "t1", "t1", "playing", false, "play:t3 queue:t1 play:t1", ""},
    {"shuffle turned off in the tail: next goes on from the heard track", 4, {2, 4},
     "shuffle play . hear . near . plain next . hear .",
     "t3", "t3", "playing", false, "play:t2 queue:t4 play:t3", ""},
    {"repeat: next in the tail starts the heard track again", 3, {},
     "repeat play . hear . near . next . hear .",
     "t1", "t1", "playing", false, "play:t1 queue:t1 play:t1", ""},
    {"pause in the tail holds the heard track and keeps the pick queued", 3, {},
     "play . hear . near . pause .",
     "t1", "t1", "stopped", true, "play:t1 queue:t2 pause", ""},
    {"resume after a pause in the tail goes on into the pick", 3, {},
     "play . hear . near . pause . play . end .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 pause resume", ""},
    {"stop in the tail of the last track silences it", 2, {},
     "play . hear . end . hear . near . stop .",
     "t2", "-", "stopped", false, "play:t1 play:t2 stop", ""},
    {"stop in the tail takes the pick back: a seek then goes on after the heard track", 3, {},
     "play . hear . near . stop . seek . hear . end . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 stop play:t1@5000 play:t2", ""},
    {"seek in the tail plays the heard track from the point", 3, {},
     "play . hear . near . seek . hear .",
     "t1", "t1", "playing", false, "play:t1 queue:t2 play:t1@5000", ""},
    {"pause and resume keep the playback", 2, {},
     "play . hear . pause . play .",
     "t1", "t1", "playing", false, "play:t1 pause resume", ""},
    {"a pause while an end is on its way holds the next track too", 3, {},
     "play . hear . end pause .",
     "t1", "-", "stopped", true, "play:t1 pause play:t2 pause", ""},
    {"and the resume lets it be heard", 3, {},
     "play . hear . end pause . play . hear .",
     "t2", "t2", "playing", false, "play:t1 pause play:t2 pause resume", ""},

    // Picks shorter than the player's buffer: each is all handed over before it is heard, and
    // the next is lined up behind it at once; the window and the presses stay with the track
    // heard.
    {"short picks line up behind the heard track, which stays shown", 4, {},
     "play . hear . near . qnear . qnear .",
     "t1", "t1", "playing", false, "play:t1 queue:t2 queue:t3 queue:t4", ""},
    {"a run of short picks plays through in order", 4, {},
     "play . hear . near . qnear . qnear . end . end . end .",
     "t4", "t4", "playing", false, "play:t1 queue:t2 queue:t3 queue:t4", ""},
    {"next with short picks lined up plays the track after the heard one", 4, {},
     "play . hear . near . qnear . next . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 queue:t3 play:t2", ""},
    {"previous with short picks lined up plays the track before the heard one", 4, {},
     "play . hear . next . hear . near . qnear . prev . hear .",
     "t1", "t1", "playing", false, "play:t1 play:t2 queue:t3 queue:t4 play:t1", ""},
    {"a short pick heard with another behind it: next goes on from the one heard", 4, {},
     "play . hear . near . qnear . end . next . hear .",
     "t3", "t3", "playing", false, "play:t1 queue:t2 queue:t3 play:t3", ""},
    {"stop with short picks lined up takes them all back", 4, {},
     "play . hear . near . qnear . stop . seek . hear . end . hear .",
     "t2", "t2", "playing", false, "play:t1 queue:t2 queue:t3 stop play:t1@5000 play:t2", ""},
    {"pause with short picks lined up holds them, and the resume plays them on", 4, {},
     "play . hear . near . qnear . pause . play . end . end .",
     "t3", "t3", "playing", false, "play:t1 queue:t2 queue:t3 pause resume", ""},
    {"the list runs out after a short pick", 2, {},
     "play . hear . near . qnear . end . end .",
     "t2", "-", "playing", false, "play:t1 queue:t2", ""},
    {"shuffle: next with short picks lined up starts the first of them", 4, {3, 1, 4},
     "shuffle play . hear . near . qnear . next . hear .",
     "t1", "t1", "playing", false, "play:t3 queue:t1 queue:t4 play:t1", ""},
    {"and the list goes on from that pick once shuffle is off", 4, {3, 1, 4},
     "shuffle play . hear . near . qnear . next . hear . plain next . hear .",
     "t2", "t2", "playing", false, "play:t3 queue:t1 queue:t4 play:t1 play:t2", ""},
    {"an unplayable track after a short pick: the next is lined up instead", 4, {},
     "play . hear . near . qnear . fail . end . end .",
     "t4", "t4", "playing", false, "play:t1 queue:t2 queue:t3 queue:t4", "t3+"},

    // Failures.
    {"an unplayable track is skipped", 3, {},
     "play . fail . hear .",
     "t2", "t2", "playing", false, "play:t1 play:t2", "t1+"},
    {"an unplayable pick in the tail: the next is queued, the heard track plays on", 3, {},
     "play . hear . near . fail . end .",
     "t3", "t3", "playing", false, "play:t1 queue:t2 queue:t3", "t2+"},
    {"repeat and the pick fails: the heard track plays on", 3, {},
     "repeat play . hear . near . fail .",
     "t1", "t1", "playing", false, "play:t1 queue:t1", "t1-"},
    {"repeat and the pick fails: the list stops once the heard track has ended", 3, {},
     "repeat play . hear . near . fail . end .",
     "t1", "-", "stopped", false, "play:t1 queue:t1 stop", "t1-"},
    {"a press starts the failures in a row afresh", 2, {},
     "play . fail . prev . fail .",
     "-", "-", "playing", false, "play:t1 play:t2 play:t1 play:t2", "t1+ t1+"},
    {"a seek starts the failures in a row afresh", 2, {},
     "play . fail . seek . fail .",
     "-", "-", "playing", false, "play:t1 play:t2 play:t2@5000", "t1+ t2-"},
    {"a track heard starts the failures in a row afresh", 2, {1, 2, 1, 2},
     "shuffle play . fail . hear . near . fail .",
     "t2", "t2", "playing", false, "play:t1 play:t2 queue:t2 queue:t2", "t1+ t2+"},
    {"every track unplayable stops after one round", 2, {},
     "play . fail . fail .",
     "-", "-", "stopped", false, "play:t1 play:t2 stop", "t1+ t2-"},
    {"every track unplayable in shuffle stops after as many failures", 2, {1, 2, 1, 2},
     "shuffle play . fail . fail .",
     "-", "-", "stopped", false, "play:t1 play:t2 stop", "t1+ t2-"},
    {"the last track unplayable: the list runs out", 2, {},
     "play . hear . end . fail .",
     "t1", "-", "playing", false, "play:t1 play:t2", "t2-"},
    {"a seek in a file gone away fails that track and the list goes on", 2, {},
     "play . hear . seek . fail . hear .",
     "t2", "t2", "playing", false, "play:t1 play:t1@5000 play:t2", "t1+"},
    {"a seek in the last track gone away: the list runs out", 2, {},
     "play . hear . next . hear . seek . fail .",
     "t2", "-", "playing", false, "play:t1 play:t2 play:t2@5000", "t2-"},
    {"repeat and a seek in a file gone away stops", 2, {},
     "repeat play . hear . seek . fail .",
     "t1", "-", "stopped", false, "play:t1 play:t1@5000 stop", "t1-"},
    {"no audio device stops the list", 2, {},
     "play . devfail .",
     "-", "-", "stopped", false, "play:t1 stop", ""},
    {"no audio device for the pick stops the heard track too", 2, {},
     "play . hear . near . devfail .",
     "t1", "-", "stopped", false, "play:t1 queue:t2 stop", ""},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TransportTable : public ::testing::TestWithParam<Case> {};

TEST_P(TransportTable, HeardButtonsMarkerAndCalls) {
    const Case& c = GetParam();
    TransportRig rig(c.tracks);
    rig.random.next = c.draws;
    rig.run(c.script);
    EXPECT_EQ(rig.name(rig.transport.heardPath()), QString(c.heard));
    EXPECT_EQ(rig.sound(), QString(c.sound));
    EXPECT_EQ(rig.buttons(), QString(c.buttons));
    EXPECT_EQ(rig.transport.paused(), c.marker);
    EXPECT_EQ(rig.calls(), QString(c.calls));
    EXPECT_EQ(rig.problems.join(' '), QString(c.problems));
    // Buttons, marker and sound agree: the player holds exactly when the marker shows, and
    // what it sounds is what the window shows.
    EXPECT_EQ(rig.player.paused, rig.transport.paused());
    if (rig.player.sounding.id != 0) {
        EXPECT_EQ(rig.player.sounding.path, rig.transport.heardPath());
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    std::string s;
    for (const char* ch = p.param.what; *ch; ++ch) s += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Scripts, TransportTable, ::testing::ValuesIn(kCases), caseName);

TEST(Transport, ShowsATrackWhenItIsHeardAndASeekOnlyMovesWithinIt) {
    TransportRig rig(2);
    rig.player.lengths[rig.t(1)] = 65000;
    rig.run("play .");
    EXPECT_TRUE(rig.shown.isEmpty());  // pressed for, not heard yet
    rig.run("hear .");
    EXPECT_EQ(rig.shown, QStringList({"t1"}));
    EXPECT_EQ(rig.transport.heardLengthMs(), 65000);
    rig.run("near .");
    EXPECT_EQ(rig.shown, QStringList({"t1"}));  // the pick is queued, the window stays
    EXPECT_EQ(rig.transport.heardSerial(), 1u);
    rig.run("seek . hear .");
    EXPECT_EQ(rig.shown, QStringList({"t1"}));  // the same track: total and range stay
    EXPECT_EQ(rig.transport.heardSerial(), 1u);
    rig.run("near . end .");
    EXPECT_EQ(rig.shown, QStringList({"t1", "t2"}));
    EXPECT_EQ(rig.transport.heardSerial(), 2u);
}

// A track started again is a new track for the window (its time from 00:00), though its
// path is the one shown; only a seek stays within it.
TEST(Transport, ATrackStartedAgainIsShownAgain) {
    TransportRig rig(2);
    rig.run("repeat play . hear . next . hear .");
    EXPECT_EQ(rig.shown, QStringList({"t1", "t1"}));
    EXPECT_EQ(rig.transport.heardSerial(), 2u);
}

TEST(Transport, WhatEachPressMayDoAndTheStatusFollowTheState) {
    TransportRig rig(2);
    struct Step {
        const char* script;
        bool play, others, seek;
        Transport::Status status;
    };
    using S = Transport::Status;
    const Step steps[] = {
        {"", true, false, false, S::Stopped},
        {"play .", false, true, true, S::Playing},  // the pressed-for track can be sought
        {"hear .", false, true, true, S::Playing},
        {"pause .", true, false, true, S::Paused},
        {"play .", false, true, true, S::Playing},
        {"near . end . near . end .", false, true, true, S::Stopped},  // ran out: the playing set stays
        {"prev . stop .", true, false, true, S::Stopped},
    };
    Transport::Status signalled = S::Stopped;
    QObject::connect(&rig.transport, &Transport::statusChanged, [&](Transport::Status now) { signalled = now; });
    for (const Step& s : steps) {
        rig.run(s.script);
        SCOPED_TRACE(s.script);
        EXPECT_EQ(signalled, rig.transport.status());
        EXPECT_EQ(rig.transport.canPlay(), s.play);
        for (bool can :
             {rig.transport.canNext(), rig.transport.canPrevious(), rig.transport.canPause(), rig.transport.canStop()})
            EXPECT_EQ(can, s.others);
        EXPECT_EQ(rig.transport.canSeek(), s.seek);
        EXPECT_EQ(rig.transport.status(), s.status);
    }
}

TEST(Transport, PressesWhoseButtonIsDisabledDoNothing) {
    TransportRig rig(2);
    rig.run("next prev pause stop .");
    EXPECT_TRUE(rig.player.log.isEmpty());
    rig.run("play . hear . play .");  // Play while playing: no second build, no restart
    EXPECT_EQ(rig.calls(), QString("play:t1"));
}

TEST(Transport, NoAudioDeviceIsAnErrorThatNamesTheReason) {
    TransportRig rig(2);
    rig.run("play . devfail .");
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains("音声を出力できません")) << rig.errors[0].toStdString();
    EXPECT_TRUE(rig.errors[0].contains("装置がありません"));
    rig.run("play . hear .");  // and the next Play plays
    EXPECT_EQ(rig.name(rig.transport.heardPath()), QString("t1"));
}

TEST(Transport, AfterShutdownNothingStartsAndNoReportCounts) {
    TransportRig rig(3);
    rig.run("play . hear .");
    rig.player.nearEnd();  // the early word is on its way
    rig.transport.shutdown();
    rig.run(". end . play next seek .");
    EXPECT_EQ(rig.calls(), QString("play:t1 stop"));
}

// Tracks of no length are all handed over at once: the picks lined up stop at a few, and
// the next is chosen once one of them is heard.
TEST(Transport, TracksOfNoLengthLineUpAFewPicksAtATime) {
    TransportRig rig(1);
    rig.run("repeat play . hear . near .");
    for (int i = 0; i < 40; ++i) rig.run("qnear .");
    const int lined = static_cast<int>(rig.player.lineup.size());
    EXPECT_LT(lined, 40);
    EXPECT_GT(lined, 4);
    rig.run("end .");  // the first pick is heard: one more is lined up behind the last
    EXPECT_EQ(static_cast<int>(rig.player.lineup.size()), lined);
    EXPECT_EQ(rig.player.log.count("queue:" + rig.t(1)), lined + 1);
}

// Each failure is an event of its own, so the window's event loop runs between files; a long
// run of bad files ends on the first good one with every bad one reported.
TEST(Transport, ALongRunOfUnplayableFilesEndsOnTheFirstGoodOne) {
    constexpr int kBad = 3000;
    TransportRig rig(0);
    for (int i = 0; i < kBad; ++i) {
        const QString path = rig.folder + QStringLiteral("bad%1.wav").arg(i, 5, 10, QLatin1Char('0'));
        fixtures::writeBytes(path, "");
        rig.player.unplayable.insert(path);
    }
    fixtures::writeBytes(rig.folder + "good.wav", "");
    rig.player.automatic = true;
    rig.run("play .");
    EXPECT_EQ(rig.name(rig.transport.heardPath()), QString("good"));
    EXPECT_EQ(rig.problems.size(), kBad);
}

}  // namespace
