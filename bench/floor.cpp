// The floor for playing CPU: decode with libsndfile and feed SDL, nothing else.
//   bench_floor FILE SECONDS
#include <SDL.h>
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f || SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
    SDL_AudioSpec want{}, got{};
    want.freq = info.samplerate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(info.channels);
    want.samples = 1024;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!dev) return 1;
    SDL_PauseAudioDevice(dev, 0);
    std::vector<short> buf(4096 * static_cast<size_t>(info.channels));
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(atoi(argv[2]) * 1000);
    const Uint32 ahead = static_cast<Uint32>(info.samplerate * info.channels * 2 * 3 / 10);  // 300 ms queued
    while (SDL_GetTicks() < end) {
        if (SDL_GetQueuedAudioSize(dev) < ahead) {
            const sf_count_t n = sf_readf_short(f, buf.data(), 4096);
            if (n <= 0) break;
            SDL_QueueAudio(dev, buf.data(), static_cast<Uint32>(n * info.channels * 2));
        } else {
            SDL_Delay(20);
        }
    }
    SDL_CloseAudioDevice(dev);
    sf_close(f);
    SDL_Quit();
    return 0;
}
