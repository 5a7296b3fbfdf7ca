// The least any WASAPI program can take under this Wine and sound server: one shared-mode,
// event-driven stream opened before anything is timed (44.1 kHz 16-bit stereo, the sink's own
// format, a 300-ms buffer as the program's), driven by lines on standard input:
//   play N   cut what is in the stream (Stop + Reset), write track N's frames from its first
//            and Start: the sound of a press that starts or changes a track
//   pause    Stop: the sound of a pause
//   resume   Start again
//   stop     Stop + Reset: the sound of a stop
//   clock    prints the frames the stream's clock (IAudioClock) counts as played since the play
//   quit
// Its frames carry their track and index as the fixtures' do (bench/heard/frames.py), so the
// recording reads its sound the same way. It says "ready" once the stream is open.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr REFERENCE_TIME kBufferHns = 3'000'000;

struct Command {
    std::string what;
    int track = 0;
};

std::mutex commandsLock;
std::vector<Command> commands;

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    IAudioClock* clock = nullptr;
    HANDLE bufferEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = kRate;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = kRate * 4;
    UINT32 bufferFrames = 0;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator))) ||
        FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) ||
        FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferHns, 0, &wf,
                                  nullptr)) ||
        FAILED(client->SetEventHandle(bufferEvent)) || FAILED(client->GetBufferSize(&bufferFrames)) ||
        FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))) ||
        FAILED(client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock)))) {
        std::fputs("no stream could be opened\n", stderr);
        return 1;
    }
    std::thread reader([commandEvent] {
        std::string line;
        while (std::getline(std::cin, line)) {
            Command c;
            c.what = line.substr(0, line.find(' '));
            if (line.find(' ') != std::string::npos) c.track = std::atoi(line.c_str() + line.find(' ') + 1);
            {
                std::lock_guard lock(commandsLock);
                commands.push_back(c);
            }
            SetEvent(commandEvent);
            if (c.what == "quit") return;
        }
        std::lock_guard lock(commandsLock);
        commands.push_back(Command{"quit"});
        SetEvent(commandEvent);
    });
    std::puts("ready");
    std::fflush(stdout);

    int track = 0;          // 0: nothing written
    std::int64_t next = 0;  // the next frame of the track to write
    bool running = false;
    const auto fill = [&] {
        if (track == 0) return;
        UINT32 padding = 0;
        if (FAILED(client->GetCurrentPadding(&padding))) return;
        const UINT32 room = bufferFrames - padding;
        BYTE* data = nullptr;
        if (room == 0 || FAILED(render->GetBuffer(room, &data))) return;
        auto* s = reinterpret_cast<std::int16_t*>(data);
        for (UINT32 i = 0; i < room; ++i, ++next) {
            s[2 * i] = std::int16_t(1000 + next % 30000);
            s[2 * i + 1] = std::int16_t(-(1000 + 100 * track + (next / 30000) % 100));
        }
        render->ReleaseBuffer(room, 0);
    };
    for (bool quit = false; !quit;) {
        const HANDLE handles[2] = {commandEvent, bufferEvent};
        const DWORD woke = WaitForMultipleObjects(running ? 2 : 1, handles, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1) {
            fill();
            continue;
        }
        std::vector<Command> now;
        {
            std::lock_guard lock(commandsLock);
            now.swap(commands);
        }
        for (const Command& c : now) {
            if (c.what == "play") {
                client->Stop();
                client->Reset();
                track = c.track;
                next = 0;
                fill();
                running = SUCCEEDED(client->Start());
            } else if (c.what == "pause") {
                client->Stop();
                running = false;
            } else if (c.what == "resume") {
                running = SUCCEEDED(client->Start());
            } else if (c.what == "stop") {
                client->Stop();
                client->Reset();
                running = false;
                track = 0;
            } else if (c.what == "clock") {
                UINT64 frequency = 1, position = 0;
                clock->GetFrequency(&frequency);
                clock->GetPosition(&position, nullptr);
                std::printf("%lld\n", static_cast<long long>(position * kRate / frequency));
                std::fflush(stdout);
            } else if (c.what == "quit") {
                quit = true;
            }
        }
    }
    client->Stop();
    reader.join();
    clock->Release();
    render->Release();
    client->Release();
    device->Release();
    enumerator->Release();
    CoUninitialize();
    return 0;
}
