// Records a sink's monitor on PipeWire's own library and stamps every buffer with the graph's
// clock, so that what is heard can be set against moments taken by another process.
//
//   bench_graph_recorder SINK OUT_FILE
//
// OUT_FILE gets, per buffer, a Stamp followed by its frames (44.1 kHz 16-bit stereo, the
// sink's own format). `heard_ns` is when the buffer's first frame was at the sink: the cycle's
// start on the driver's clock (CLOCK_MONOTONIC) less the delay the graph reports from the sink
// to this stream. The stream asks for the largest cycle, so the graph runs at what the measured
// programs ask for, not at what the recorder asks. SIGTERM or SIGINT ends the recording.
//
// Threads: the stream's data thread runs onProcess (RT_PROCESS) and only copies each buffer
// into the ring, so a busy machine delays the file, never the graph's buffers; the main loop's
// thread owns the stream and the file and drains the ring on a timer. The ring's `head` is
// written by the data thread alone, its `tail` by the main thread alone.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameBytes = 4;

struct Stamp {
    int64_t heard_ns;    // first frame at the sink, CLOCK_MONOTONIC
    int64_t cycle_ns;    // the cycle's start on the driver's clock
    int64_t arrived_ns;  // when this process got the buffer
    int64_t delay;       // frames, sink -> this stream
    uint64_t ticks;      // the graph's position at the cycle's start
    uint32_t frames;
    uint32_t quantum;  // the cycle's length in frames (0 when the graph did not say)
};
static_assert(sizeof(Stamp) == 48);

// Bytes handed from the data thread to the main thread; 32 MiB hold three minutes of sound.
class Ring {
public:
    explicit Ring(size_t size) : bytes_(size) {}

    // Data thread. False when the main thread has fallen that far behind.
    bool put(const void* a, size_t an, const void* b, size_t bn) {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        if (bytes_.size() - (head - tail) < an + bn) return false;
        copyIn(head, a, an);
        copyIn(head + an, b, bn);
        head_.store(head + an + bn, std::memory_order_release);
        return true;
    }

    // Main thread: writes what is there to `out`.
    bool drain(FILE* out) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        for (size_t at = tail; at < head;) {
            const size_t i = at % bytes_.size();
            const size_t n = std::min(head - at, bytes_.size() - i);
            if (std::fwrite(bytes_.data() + i, 1, n, out) != n) return false;
            at += n;
        }
        tail_.store(head, std::memory_order_release);
        return std::fflush(out) == 0;
    }

private:
    void copyIn(size_t at, const void* from, size_t n) {
        const auto* src = static_cast<const uint8_t*>(from);
        while (n > 0) {
            const size_t i = at % bytes_.size();
            const size_t k = std::min(n, bytes_.size() - i);
            std::memcpy(bytes_.data() + i, src, k);
            at += k;
            src += k;
            n -= k;
        }
    }

    std::vector<uint8_t> bytes_;
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
};

struct Recorder {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    FILE* out = nullptr;
    std::atomic<spa_io_position*> position{nullptr};  // the graph's, read by the data thread
    Ring ring{size_t(32) << 20};
    std::atomic<bool> overflowed{false};
    bool failed = false;  // main thread
};

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void onProcess(void* data) {
    auto* r = static_cast<Recorder*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(r->stream);
    if (!b) return;
    const int64_t arrived = monotonicNs();
    spa_buffer* buf = b->buffer;
    if (buf->n_datas > 0 && buf->datas[0].data && buf->datas[0].chunk) {
        const spa_chunk* c = buf->datas[0].chunk;
        const uint32_t offset = std::min(c->offset, buf->datas[0].maxsize);
        const uint32_t size = std::min(c->size, buf->datas[0].maxsize - offset);
        pw_time t{};
        pw_stream_get_time_n(r->stream, &t, sizeof t);
        Stamp s{};
        s.frames = size / kFrameBytes;
        s.cycle_ns = t.now;
        s.arrived_ns = arrived;
        s.ticks = t.ticks;
        // The delay is counted at the graph's rate; the graph runs at the sink's.
        const double tickNs = t.rate.denom ? 1e9 * t.rate.num / t.rate.denom : 1e9 / kRate;
        s.delay = t.rate.denom ? int64_t(double(t.delay) * tickNs * kRate / 1e9 + 0.5) : t.delay;
        s.heard_ns = t.now - int64_t(double(t.delay) * tickNs + 0.5);
        const spa_io_position* p = r->position.load(std::memory_order_acquire);
        s.quantum = p ? uint32_t(p->clock.duration) : 0;
        if (!r->ring.put(&s, sizeof s, static_cast<const char*>(buf->datas[0].data) + offset,
                         size_t(s.frames) * kFrameBytes))
            r->overflowed.store(true, std::memory_order_relaxed);
    }
    pw_stream_queue_buffer(r->stream, b);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* r = static_cast<Recorder*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "bench_graph_recorder: stream error: %s\n", error ? error : "?");
        r->failed = true;
        pw_main_loop_quit(r->loop);
    }
}

void onIoChanged(void* data, uint32_t id, void* area, uint32_t) {
    if (id == SPA_IO_Position)
        static_cast<Recorder*>(data)->position.store(static_cast<spa_io_position*>(area), std::memory_order_release);
}

const pw_stream_events kEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.io_changed = onIoChanged;
    e.process = onProcess;
    return e;
}();

void onSignal(void* data, int) { pw_main_loop_quit(static_cast<Recorder*>(data)->loop); }

void onTimer(void* data, uint64_t) {
    auto* r = static_cast<Recorder*>(data);
    const bool written = r->ring.drain(r->out);
    if (!written || r->overflowed.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "bench_graph_recorder: %s\n",
                     written ? "the recording fell behind the graph" : "the file could not be written");
        r->failed = true;
        pw_main_loop_quit(r->loop);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_graph_recorder SINK OUT_FILE\n");
        return 2;
    }
    pw_init(&argc, &argv);
    Recorder r;
    r.out = std::fopen(argv[2], "wb");
    if (!r.out) {
        std::perror(argv[2]);
        return 1;
    }
    r.loop = pw_main_loop_new(nullptr);
    if (!r.loop) {
        std::fprintf(stderr, "bench_graph_recorder: no main loop\n");
        return 1;
    }
    pw_loop_add_signal(pw_main_loop_get_loop(r.loop), SIGINT, onSignal, &r);
    pw_loop_add_signal(pw_main_loop_get_loop(r.loop), SIGTERM, onSignal, &r);

    char latency[32];
    std::snprintf(latency, sizeof latency, "8192/%u", kRate);
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
                          PW_KEY_APP_NAME, "bench-graph-recorder", PW_KEY_NODE_NAME, "bench-graph-recorder",
                          PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, argv[1], PW_KEY_NODE_LATENCY,
                          latency, "node.dont-reconnect", "true", "stream.dont-remix", "true", nullptr);
    r.stream = pw_stream_new_simple(pw_main_loop_get_loop(r.loop), "bench-graph-recorder", props, &kEvents, &r);
    if (!r.stream) {
        std::fprintf(stderr, "bench_graph_recorder: no stream\n");
        return 1;
    }
    uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = kRate;
    info.channels = kChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    if (pw_stream_connect(r.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                       PW_STREAM_FLAG_RT_PROCESS),
                          params, 1) < 0) {
        std::fprintf(stderr, "bench_graph_recorder: could not connect to %s\n", argv[1]);
        return 1;
    }
    spa_source* timer = pw_loop_add_timer(pw_main_loop_get_loop(r.loop), onTimer, &r);
    timespec every{0, 5 * 1000 * 1000};
    pw_loop_update_timer(pw_main_loop_get_loop(r.loop), timer, &every, &every, false);
    pw_main_loop_run(r.loop);
    pw_stream_disconnect(r.stream);
    if (!r.ring.drain(r.out)) r.failed = true;
    pw_stream_destroy(r.stream);
    pw_main_loop_destroy(r.loop);
    std::fclose(r.out);
    pw_deinit();
    return r.failed ? 1 : 0;
}
