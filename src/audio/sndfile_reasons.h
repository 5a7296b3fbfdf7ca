#pragma once
#include <QString>

namespace audio {

// Why libsndfile could not open a file, in Japanese: its common errors each have a sentence of
// their own, and its English text follows as a detail for the rest and for a report of a bug.
// english is sf_strerror()'s text.
QString sndfileReason(const char* english);

}  // namespace audio
