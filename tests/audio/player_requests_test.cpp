// Which of an engine's reports reach the window: only those of a playback still wanted when
// the report is posted.
#include "audio/player_requests.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

using audio::PlaybackId;

namespace {

// A Player that only carries the signals.
class Owner : public audio::Player {
public:
    PlaybackId play(const QString&, qint64) override { return 0; }
    PlaybackId queue(const QString&) override { return 0; }
    void unqueue() override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    qint64 position() const override { return 0; }
    qint64 lengthMs() const override { return 0; }
};

// The requests with an engine that only takes them up, as the engine's step does: a new epoch
// cuts off what it had taken, and a newer queued playback is taken to be fed.
class Requests : public audio::PlayerRequests {
public:
    using PlayerRequests::PlayerRequests;
    using PlayerRequests::postStarted;
    qint64 position() const override { return 0; }
    qint64 lengthMs() const override { return 0; }
    void take() {
        std::lock_guard lock(mutex_);
        const Wanted w = takeWantedLocked();
        if (w.epoch != seenEpoch_) {
            seenEpoch_ = w.epoch;
            takenQueued_ = 0;
        }
        if (w.queued && w.queued->id > lastTaken_) lastTaken_ = takenQueued_ = w.queued->id;
    }

protected:
    void wakeLocked() override {}
};

TEST(PlayerRequests, AReportReachesTheWindowOnlyWhileItsPlaybackIsStillWanted) {
    // Playback 1 is played and 2 queued (when `queued`); the engine takes them up; then the
    // window does `then`, and the engine reports `id` started.
    const struct Case {
        const char* name;
        bool queued;
        std::function<void(Requests&)> then;
        PlaybackId id;
        bool told;
    } cases[] = {
        {"the current playback", false, [](Requests&) {}, 1, true},
        {"the current one with another queued", true, [](Requests&) {}, 1, true},
        {"cut off by a play() not yet taken up", false, [](Requests& r) { r.play("b.wav", 0); }, 1, false},
        {"cut off by a stop() not yet taken up", false, [](Requests& r) { r.stop(); }, 1, false},
        {"the queued one, still queued", true, [](Requests&) {}, 2, true},
        {"the queued one, replaced", true, [](Requests& r) { r.queue("c.wav"); }, 2, false},
        {"the queued one, unqueued", true, [](Requests& r) { r.unqueue(); }, 2, false},
        {"the queued one, heard and the next queued behind it", true,
         [](Requests& r) {
             r.postStarted(2, 1000);
             r.queue("c.wav");
         },
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        Requests r(&owner);
        std::vector<PlaybackId> told;
        QObject::connect(&owner, &audio::Player::started, [&told](PlaybackId id, qint64) { told.push_back(id); });
        r.play("a.wav", 0);
        if (c.queued) r.queue("b.wav");
        r.take();
        c.then(r);
        QCoreApplication::processEvents();
        told.clear();
        r.postStarted(c.id, 1000);
        QCoreApplication::processEvents();
        EXPECT_EQ(told, c.told ? std::vector<PlaybackId>{c.id} : std::vector<PlaybackId>{});
    }
}

}  // namespace
