// The PipeWire output when its server goes away (killed, or restarted) and comes back.
#include <pipewire/pipewire.h>

#include <QMetaObject>
#include <algorithm>
#include <cstdio>

#include "audio/output_format.h"
#include "audio/pipewire_engine.h"

#include "audio/pipewire_socket.h"
#include "audio/pipewire_player.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// How often a server that went away is asked again: one back within a second is heard again
// within that second.
constexpr qint64 kRetryEveryNs = 200'000'000;
// A server that has not answered for this long ends the playback as a failed device does.
constexpr qint64 kGiveUpAfterNs = 10'000'000'000;
// How often a server that is not there is looked for while nothing plays on it.
constexpr qint64 kProbeEveryNs = 1'000'000'000;

}  // namespace

void PipeWireEngine::serverLost() {
    const qint64 now = nowNs();
    Lost lost;
    lost.sinceNs = now;
    // What is heard now holds, and comes back from there: the playback heard, or else the
    // one written but not yet heard (just begun).
    const StreamTimeline::Heard heard = timeline_.heard();
    qint64 atMs = 0;
    bool showsHeard = false;
    {
        std::lock_guard lock(mutex_);
        showsHeard = !shown_.frozen && shown_.heard.id == heard.id;
        atMs = shown_.frozen ? shown_.frozenMs
                             : StreamTimeline::positionMs(shown_.heard, frameNow(shown_, now), shown_.rate);
    }
    const auto heardIt =
        std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id == heard.id; });
    if (heard.id != 0 && !heard.ended && heardIt != written_.end() && showsHeard) {
        Written from = *heardIt;
        from.fromMs = atMs;
        lost.resume = Resume{from, !(feeding_ && feeding_->id == heard.id), true};
    } else {
        const auto next =
            std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id > heard.id; });
        if (next != written_.end()) {
            lost.resume = Resume{*next, !(feeding_ && feeding_->id == next->id), false};
            atMs = next->fromMs;
        }
    }
    {
        std::lock_guard lock(mutex_);
        shown_.frozen = true;
        shown_.frozenMs = lost.resume ? atMs : shown_.frozenMs;
    }
    // A queued playback taken up is taken up again behind the resumed one.
    if (takenQueued_) {
        lastTaken_ = std::min(lastTaken_, takenQueued_ - 1);
        takenQueued_ = 0;
    }
    feeding_.reset();
    timeline_.clear();
    written_.clear();
    disconnectCore();
    wasReady_ = false;
    lost_ = std::move(lost);
    retryAtNs_ = now + kRetryEveryNs;
    std::fputs("Melova: PipeWire が応答しません。戻るのを待ちます (PipeWire went away; waiting for it)\n", stderr);
    tellGone(true);
}

void PipeWireEngine::retryServer() {
    retryAtNs_ = nowNs() + kRetryEveryNs;
    // Back once it answers and, with a playback to go on with, takes its stream again (a
    // restarted server may answer before its devices are there).
    bool back = connectCore();
    if (back && lost_->resume && !pausedApplied_) back = resumeAfterLoss(*lost_->resume) != Resumed::StreamRefused;
    if (!back) {
        if (nowNs() - lost_->sinceNs >= kGiveUpAfterNs) giveUpServer();
        return;
    }
    const Lost lost = std::move(*lost_);
    lost_.reset();
    noteAnswers(true);
    std::fputs("Melova: PipeWire に再接続しました (PipeWire answers again)\n", stderr);
    tellGone(false);
    if (lost.resume && pausedApplied_) heldForResume_ = *lost.resume;
}

void PipeWireEngine::giveUpServer() {
    const std::optional<Resume> resume = lost_->resume;
    lost_.reset();
    noteAnswers(false);
    disconnectCore();
    probeAtNs_ = nowNs() + kProbeEveryNs;
    {
        std::lock_guard lock(mutex_);
        shown_.frozenMs = 0;
    }
    tellGone(false);
    if (resume)
        postFailed(resume->playback.id, false, PlayerError::Device, QStringLiteral("サウンドサーバーに接続できません"));
}

PipeWireEngine::Resumed PipeWireEngine::resumeAfterLoss(const Resume& r) {
    const Written& w = r.playback;
    auto source = std::make_unique<TrackSource>();
    if (!source->open(w.path)) {
        postFailed(w.id, false, PlayerError::File, source->errorText());
        return Resumed::Failed;
    }
    const AudioFormat format = format_.rate > 0 ? format_ : outputFormatFor(source->fileFormat());
    if (!openStream(format, w.name)) {
        closeStream();
        return Resumed::StreamRefused;
    }
    if (!source->start(w.fromMs, format_)) {
        postFailed(w.id, false, PlayerError::File, source->errorText());
        return Resumed::Failed;
    }
    Written resumed = w;
    resumed.startFrame = writtenFrames_;
    timeline_.begin(w.id, source->fromMs(), source->lengthMs(), writtenFrames_);
    written_.push_back(resumed);
    feeding_ = Feeding{w.id, false, std::move(source), r.toldAboutToEnd};
    if (!r.heard) return Resumed::Playing;  // its start is told when it is heard
    timeline_.advance(writtenFrames_);      // heard starting before the server went: not told again
    std::lock_guard lock(mutex_);
    shown_.heard = timeline_.heard();
    shown_.rate = format_.rate;
    shown_.frame = writtenFrames_;
    shown_.limit = writtenFrames_;
    shown_.atNs = nowNs();
    shown_.running = false;
    shown_.frozen = false;
    return Resumed::Playing;
}

void PipeWireEngine::probeServer() {
    probeAtNs_ = nowNs() + kProbeEveryNs;
    const bool answers = connectCore();
    // Where no server can be listening and the socket's folder is watched, the next look is
    // when something is made there: at rest the program does not wake to look.
    if (!answers && socketWatch_ && pipeWireSurelyAbsent(remote_)) probeAtNs_ = kProbeWhenWatched;
    noteAnswers(answers);
}

void PipeWireEngine::noteAnswers(bool answers) {
    if (answers_.exchange(answers ? 1 : 0) == (answers ? 1 : 0)) return;
    auto* p = static_cast<PipeWirePlayer*>(owner());
    QMetaObject::invokeMethod(
        p, [p, answers] { emit p->serverAnswersChanged(answers); }, Qt::QueuedConnection);
}

void PipeWireEngine::tellGone(bool gone) {
    Player* p = owner();
    QMetaObject::invokeMethod(
        p, [p, gone] { emit p->outputGone(gone); }, Qt::QueuedConnection);
}

}  // namespace audio
