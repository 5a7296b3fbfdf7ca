#pragma once
#include <SDL_audio.h>

#include "audio/wav_decoder.h"

namespace audio {

// SDL's name for a sample kind, in the machine's own byte order.
inline SDL_AudioFormat sdlFormat(SampleKind kind) {
    switch (kind) {
        case SampleKind::Int16:
            return AUDIO_S16SYS;
        case SampleKind::Int32:
            return AUDIO_S32SYS;
        case SampleKind::Float32:
            return AUDIO_F32SYS;
    }
    return AUDIO_S16SYS;
}

}  // namespace audio
