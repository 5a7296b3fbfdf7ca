#pragma once
#include <sndfile.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <limits>

// What the WAV decoder reads of a file besides libsndfile, and the file as it hands it to
// libsndfile where libsndfile does not take the file as it is.
namespace audio {

// What openBytes() gives where the name is there but is not a regular file.
constexpr int kNotRegular = -1;

// The file's bytes, opened once for everything the decoder reads of it (not handed to
// children). A named pipe is never waited on: what is there is checked on the descriptor
// opened. Null with *errorNumber set (the system's error number, or kNotRegular) when it
// cannot be opened; *length is its length in bytes.
std::FILE* openBytes(const QString& path, int* errorNumber, qint64* length);
bool seekBytes(std::FILE* f, qint64 to);
// Asked of the open descriptor: seeking to the end would read the file's last block.
qint64 lengthOf(std::FILE* f);
// Tells the system that bytes from `from` on are to be read soon, so that it asks for them at
// once rather than a piece at a time as they are read: on a share each request is a round trip.
void readSoon(std::FILE* f, qint64 from, qint64 bytes);

// Where a RIFF WAVE file keeps its sound, from the top level's chunk headers up to the data
// chunk (at most 64 of them).
struct WaveLayout {
    qint64 sizeFieldAt = -1;  // the data chunk's size field; -1: not a RIFF WAVE file as far as seen
    qint64 dataAt = -1;       // its first byte
    quint32 dataSize = 0;
    // The size says 0 while sound follows it (the header of a recording cut off before it was
    // finished), or the largest there is: the sound runs to the end of the file.
    bool toTheEnd = false;
    bool zeroSize = false;
    int formatTag = -1;  // the fmt chunk's; -1: none seen
    int channels = 0;
    int blockAlign = 0;       // bytes of a block; of a frame, where the samples are stored as they are
    qint64 byteRate = 0;      // bytes a second, as the fmt chunk says
    int samplesPerBlock = 0;  // frames of a block of a block codec (ADPCM, GSM 6.10); 0 otherwise

    bool known() const { return dataAt >= 0 && blockAlign > 0; }
    bool stored() const { return known() && samplesPerBlock == 0; }

    // Reads the chunk headers of the file open as f (length bytes long).
    static WaveLayout read(std::FILE* f, qint64 length);
};

// The zero bytes that make a last block of MS ADPCM whole where the encoder wrote only part of
// it (libsndfile would leave it out), given the bytes of sound there are; *lacking: the frames
// that padding stands for. 0 where nothing is missing.
qint64 cutBlockPadding(const WaveLayout& layout, qint64 dataLength, qint64* lacking);

// For MPEG layer III without a header saying its length: a frame saying how many frames follow,
// to go before them; empty otherwise.
QByteArray mpegLengthHeader(const WaveLayout& layout, std::FILE* bytes, qint64 dataLength);

// The file as libsndfile reads it through its virtual I/O: the file as it is where nothing
// else is set; else the data chunk's size field says sizeValue, and the first `skip` bytes of
// the sound are left out, so that libsndfile starts part-way through the sound as if at its
// start (where it cannot seek, or past the 4 GiB a RIFF size can say); `pad` zero bytes at
// padAt make a last block that was cut short whole, which libsndfile would leave out.
struct WaveView {
    std::FILE* file = nullptr;  // not owned
    qint64 realLength = 0;
    qint64 sizeFieldAt = -1;
    quint32 sizeValue = 0;
    qint64 dataAt = 0;
    qint64 skip = 0;
    qint64 padAt = std::numeric_limits<qint64>::max();
    qint64 pad = 0;
    QByteArray lead;      // bytes put before the sound
    qint64 pos = 0;       // as libsndfile sees the file
    qint64 realPos = -1;  // where the file is

    qint64 length() const { return realLength - skip + pad + lead.size(); }

    // What libsndfile reads it with: sf_open_virtual(WaveView::io(), SFM_READ, &info, view).
    static SF_VIRTUAL_IO* io();
};

}  // namespace audio
