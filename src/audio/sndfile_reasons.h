#pragma once
#include <QString>

namespace audio {

// Why libsndfile could not open a file, in Japanese: its common errors each have a sentence of
// their own, and its English text follows as a detail for the rest and for a report of a bug.
// english is sf_strerror()'s text.
QString sndfileReason(const char* english);

// Why a WAV file whose format tag (the fmt chunk's first field) is `tag` cannot be played, in
// Japanese, naming the encoding where it is a known one; empty for the encodings libsndfile
// decodes.
QString unsupportedEncoding(int tag);

}  // namespace audio
