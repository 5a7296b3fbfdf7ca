#pragma once
#include <QtGlobal>
#include <utility>
#include <vector>

#include "audio/wav_decoder.h"

namespace audio {

// A channel's share of the left and the right of a stereo mix, by the order of the extensible
// WAV form's speakers.
std::pair<float, float> stereoShare(int channel);

// Sound of one format made into another: channels mixed or spread, samples of another kind,
// another rate. The rate changes through a windowed-sinc filter (Kaiser window, 64 taps at the
// lower of the two rates, about 75 dB below the passband past the lower rate's half), each
// output frame on the input's timeline: output frame k lies on input frame k * in / out, and
// the whole comes to exactly input frames * out / in frames. Engine thread only.
class FormatConverter {
public:
    void reset(const AudioFormat& in, const AudioFormat& out);

    // Input frames in the input format.
    void put(const quint8* data, qint64 frames);
    // No more input: the last output frames are made as if silence followed.
    void finish();
    // Output frames that can be taken now.
    qint64 available() const;
    // Takes up to maxFrames output frames into out; returns how many.
    qint64 get(quint8* out, qint64 maxFrames);
    // Finished, and every output frame taken.
    bool done() const { return finished_ && made_ >= outLimit_; }

private:
    void buildTable();
    qint64 lastComputable() const;  // output frames that the input so far allows

    AudioFormat in_;
    AudioFormat out_;
    std::vector<float> mix_;  // out_.channels rows of in_.channels weights
    bool sameRate_ = true;
    int half_ = 0;                // taps each side of an output frame, in input frames
    int phases_ = 0;              // rows of the filter's table between two input frames
    bool exact_ = false;          // a row for each place an output frame falls on
    std::vector<float> table_;    // (phases_ + 1) rows of 2 * half_ taps
    std::vector<float> history_;  // input as float in the output's channels, from input frame base_
    qint64 base_ = 0;
    qint64 inFrames_ = 0;  // input frames put
    qint64 made_ = 0;      // output frames taken
    qint64 outLimit_ = 0;  // once finished: the output's length
    bool finished_ = false;
};

}  // namespace audio
