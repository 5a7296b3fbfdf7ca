#include "audio/engine_core.h"

#include "audio/track_source.h"

namespace audio {

EngineCore::EngineCore(Player* owner) : PlayerRequests(owner) {}

EngineCore::~EngineCore() = default;

std::array<AudioFormat, 2> EngineCore::formatsToTry(const AudioFormat& fileFormat) {
    return {fileFormat, AudioFormat{48000, fileFormat.channels, SampleKind::Float32}};
}

void EngineCore::step(Wanted& w) {
    checkOutput();
    if (w.epoch != seenEpoch_) {
        // play() or stop() since the last step: everything before is cut off.
        seenEpoch_ = w.epoch;
        feeding_.reset();
        takenQueued_ = 0;
        cutOff(w.start.has_value());
    }
    applyPause(w.paused);
    if (w.start) {
        begin(*w.start, false);
        afterStart(w);
    }
    followQueue(w);
    feed();
    report();
}

void EngineCore::followQueue(const Wanted& w) {
    // The queued playback became the current one, or was dropped or replaced before that.
    if (takenQueued_ && w.committed == takenQueued_) takenQueued_ = 0;
    if (takenQueued_ && (!w.queued || w.queued->id != takenQueued_)) {
        const PlaybackId id = takenQueued_;
        takenQueued_ = 0;
        dropQueued(id);
    }
    if (!feeding_ && w.queued && w.queued->id > lastTaken_) {
        lastTaken_ = w.queued->id;
        takenQueued_ = w.queued->id;
        begin(*w.queued, true);
    }
}

std::unique_ptr<TrackSource> EngineCore::openSource(const Job& job, bool fromQueue) {
    auto source = std::make_unique<TrackSource>();
    if (source->open(job.path)) return source;
    postFailed(job.id, fromQueue, PlayerError::File, source->errorText());
    return nullptr;
}

bool EngineCore::startFeeding(std::unique_ptr<TrackSource> source, const Job& job, bool fromQueue,
                              const AudioFormat& format) {
    if (!source->start(job.fromMs, format)) {
        postFailed(job.id, fromQueue, PlayerError::File, source->errorText());
        return false;
    }
    markBegin(job.id, source->fromMs(), source->lengthMs());
    feeding_ = Feeding{job.id, fromQueue, std::move(source)};
    return true;
}

void EngineCore::feed() {
    while (feeding_) {
        const qint64 room = roomFrames();
        if (room <= 0) return;
        TrackSource& src = *feeding_->source;
        const qint64 made = src.produce(scratch_, room);
        if (made > 0) writeFrames(scratch_.data(), made);
        if (!src.atEnd()) continue;

        const PlaybackId id = feeding_->id;
        const bool fromQueue = feeding_->fromQueue;
        const bool told = feeding_->toldAboutToEnd;
        const bool nothing = src.produced() == 0 && src.brokeOff();
        feeding_.reset();
        if (nothing) {
            // Damaged before its first frame: nothing of it can be heard.
            forget(id);
            postFailed(id, fromQueue, PlayerError::File,
                       QStringLiteral("音声データを読み込めません（ファイルが壊れています）"));
            continue;
        }
        markEnd(id);
        // At once, even before its start is heard (a playback shorter than the output's
        // buffer): the window needs all the time the buffer gives to queue the next one.
        if (told) continue;
        if (deferAboutToEnd_)
            deferredAboutToEnd_ = id;
        else
            postAboutToEnd(id);
    }
}

void EngineCore::reportHeard(const PlaybackEvent& e) {
    if (e.kind == PlaybackEventKind::Started) {
        postStarted(e.id, e.lengthMs);
        startedHeard(e.id);
        return;
    }
    // At a change to the next playback, its start is the only report.
    if (e.followed || feeding_ || outputBusy()) return;
    postEnded(e.id);
    ranOut();
}

}  // namespace audio
