#include "audio/wav_decoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "support/fixtures.h"

using audio::SampleKind;
using audio::WavDecoder;

namespace {

// The sample writeWav() puts at a frame and channel, as a 16-bit value.
int ramp(qint64 frame, int channel) { return int((frame * 7 + channel * 100) % 2000 - 1000); }

// What the decoder must hand out for a ramp sample, per storage.
enum class Expect {
    Same16,     // 16-bit PCM: the very value
    Top8,       // 8-bit PCM: the high byte of it
    Shifted16,  // 24/32-bit PCM: the value in the top 16 bits of an int
    SameFloat,  // float/double: the stored value
    Lossy,      // companded or ADPCM: close to it nearly everywhere (ADPCM lags at the ramp's jumps)
};

struct FormatCase {
    const char* name;
    int subtype;  // SF_FORMAT_* codec inside a WAV, or a container and codec
    int rate;
    int channels;
    SampleKind kind;
    Expect expect;
    bool blockPadded;  // ADPCM rounds the length up to whole blocks
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Reads the whole file in uneven pieces, as the feeder does; returns the frames read and
// checks every sample against the ramp.
qint64 readAll(WavDecoder& d, const FormatCase& fc, qint64 writtenFrames) {
    const int ch = d.format().channels;
    std::vector<char> buf(size_t(777 * d.format().frameBytes()));
    qint64 total = 0;
    qint64 mismatches = 0;
    for (;;) {
        const qint64 n = d.read(buf.data(), 777);
        if (n == 0) break;
        for (qint64 i = 0; i < n && total + i < writtenFrames; ++i) {
            for (int c = 0; c < ch; ++c) {
                const int r = ramp(total + i, c);
                const size_t at = size_t(i * ch + c);
                bool ok = true;
                switch (fc.expect) {
                    case Expect::Same16:
                        ok = reinterpret_cast<const qint16*>(buf.data())[at] == r;
                        break;
                    case Expect::Top8:
                        ok = reinterpret_cast<const qint16*>(buf.data())[at] == qint16(r & ~0xFF);
                        break;
                    case Expect::Shifted16:
                        ok = reinterpret_cast<const qint32*>(buf.data())[at] == r * 65536;
                        break;
                    case Expect::SameFloat:
                        ok = reinterpret_cast<const float*>(buf.data())[at] == float(r);
                        break;
                    case Expect::Lossy:
                        ok = std::abs(reinterpret_cast<const qint16*>(buf.data())[at] - r) < 200;
                        break;
                }
                if (!ok) ++mismatches;
            }
        }
        total += n;
    }
    if (fc.expect == Expect::Lossy)
        EXPECT_LT(mismatches * 20, writtenFrames * ch) << fc.name;
    else
        EXPECT_EQ(mismatches, 0) << fc.name;
    EXPECT_EQ(d.read(buf.data(), 777), 0) << "reads past the end stay empty";
    return total;
}

class DecoderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecoderFormats, LengthKindAndSamplesAsStored) {
    const FormatCase& fc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.wav"));
    const qint64 frames = fc.rate / 5 + 13;  // 0.2 s and an odd tail
    const int format = (fc.subtype & SF_FORMAT_TYPEMASK) ? fc.subtype : (SF_FORMAT_WAV | fc.subtype);
    ASSERT_TRUE(fixtures::writeWav(path, frames, fc.rate, fc.channels, format));

    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    EXPECT_EQ(d.format().rate, fc.rate);
    EXPECT_EQ(d.format().channels, fc.channels);
    EXPECT_EQ(d.format().kind, fc.kind);
    EXPECT_EQ(d.format().frameBytes(), fc.channels * (fc.kind == SampleKind::Int16 ? 2 : 4));
    if (fc.blockPadded) {
        EXPECT_GE(d.frames(), frames);
        EXPECT_LT(d.frames(), frames + 4096);
    } else {
        EXPECT_EQ(d.frames(), frames);
    }
    EXPECT_EQ(readAll(d, fc, frames), d.frames());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecoderFormats,
    ::testing::Values(
        FormatCase{"pcm8", SF_FORMAT_PCM_U8, 44100, 2, SampleKind::Int16, Expect::Top8, false},
        FormatCase{"pcm16", SF_FORMAT_PCM_16, 44100, 2, SampleKind::Int16, Expect::Same16, false},
        FormatCase{"pcm24", SF_FORMAT_PCM_24, 48000, 2, SampleKind::Int32, Expect::Shifted16, false},
        FormatCase{"pcm32", SF_FORMAT_PCM_32, 96000, 2, SampleKind::Int32, Expect::Shifted16, false},
        FormatCase{"float", SF_FORMAT_FLOAT, 44100, 2, SampleKind::Float32, Expect::SameFloat, false},
        FormatCase{"double", SF_FORMAT_DOUBLE, 44100, 1, SampleKind::Float32, Expect::SameFloat, false},
        FormatCase{"mono", SF_FORMAT_PCM_16, 22050, 1, SampleKind::Int16, Expect::Same16, false},
        FormatCase{"six_channels", SF_FORMAT_PCM_24, 48000, 6, SampleKind::Int32, Expect::Shifted16, false},
        FormatCase{"rate_8k", SF_FORMAT_PCM_16, 8000, 1, SampleKind::Int16, Expect::Same16, false},
        FormatCase{"rate_192k", SF_FORMAT_PCM_24, 192000, 2, SampleKind::Int32, Expect::Shifted16, false},
        FormatCase{"ulaw", SF_FORMAT_ULAW, 8000, 1, SampleKind::Int16, Expect::Lossy, false},
        FormatCase{"alaw", SF_FORMAT_ALAW, 8000, 2, SampleKind::Int16, Expect::Lossy, false},
        FormatCase{"ima_adpcm", SF_FORMAT_IMA_ADPCM, 44100, 2, SampleKind::Int16, Expect::Lossy, true},
        FormatCase{"ms_adpcm", SF_FORMAT_MS_ADPCM, 22050, 1, SampleKind::Int16, Expect::Lossy, true},
        FormatCase{"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 6, SampleKind::Int32, Expect::Shifted16,
                   false},
        FormatCase{"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2, SampleKind::Int16, Expect::Same16, false},
        FormatCase{"w64_float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 44100, 2, SampleKind::Float32, Expect::SameFloat,
                   false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Decoder, SeekLandsOnTheFrameAndClampsToTheEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    ASSERT_TRUE(fixtures::writeWav(path, 20000, 44100, 2));
    WavDecoder d;
    ASSERT_TRUE(d.open(path));

    std::vector<qint16> buf(2 * 10);
    for (qint64 at : {qint64(12345), qint64(0), qint64(19990)}) {
        ASSERT_TRUE(d.seek(at));
        EXPECT_EQ(d.tell(), at);
        ASSERT_EQ(d.read(buf.data(), 10), 10);
        EXPECT_EQ(buf[0], ramp(at, 0)) << at;
        EXPECT_EQ(buf[1], ramp(at, 1)) << at;
        EXPECT_EQ(d.tell(), at + 10);
    }
    ASSERT_TRUE(d.seek(50000));
    EXPECT_EQ(d.tell(), 20000);
    EXPECT_EQ(d.read(buf.data(), 10), 0);
}

TEST(Decoder, JapaneseFileNameOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("春の曲 ＃1.wav"));
    ASSERT_TRUE(fixtures::writeWav(path, 4410, 44100, 2));
    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    EXPECT_EQ(d.frames(), 4410);
}

TEST(Decoder, FileCutShortEndsWhereTheDataEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wav"));
    ASSERT_TRUE(fixtures::writeWav(path, 44100, 44100, 2));
    QByteArray bytes = fixtures::readBytes(path);
    bytes.truncate(bytes.size() / 3);  // the header still claims a second of sound
    fixtures::writeBytes(path, bytes);

    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    std::vector<qint16> buf(2 * 4096);
    qint64 total = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        const qint64 n = d.read(buf.data(), 4096);
        if (n == 0) break;
        total += n;
    }
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 44100);
    EXPECT_EQ(d.read(buf.data(), 4096), 0);
}

struct BadCase {
    const char* name;
    // Makes the file (or not) and returns the path to open.
    QString (*make)(const QTemporaryDir&);
    const char* reasonWord;  // part of the Japanese reason
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class DecoderRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(DecoderRejects, WithAReasonAndStaysUsable) {
    const BadCase& bc = GetParam();
    QTemporaryDir dir;
    WavDecoder d;
    EXPECT_FALSE(d.open(bc.make(dir)));
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.frames(), 0);
    EXPECT_TRUE(d.errorText().contains(QString::fromUtf8(bc.reasonWord))) << d.errorText().toStdString();

    const QString good = dir.filePath(QStringLiteral("good.wav"));
    ASSERT_TRUE(fixtures::writeWav(good, 1000));
    EXPECT_TRUE(d.open(good)) << d.errorText().toStdString();
    EXPECT_TRUE(d.errorText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecoderRejects,
    ::testing::Values(BadCase{"empty_name", [](const QTemporaryDir&) { return QString(); }, "ファイル名"},
                      BadCase{"missing", [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("none.wav")); },
                              "見つかりません"},
                      BadCase{"folder",
                              [](const QTemporaryDir& d) {
                                  QDir(d.path()).mkdir(QStringLiteral("dir.wav"));
                                  return d.filePath(QStringLiteral("dir.wav"));
                              },
                              "ファイルではありません"},
                      BadCase{"text_named_wav",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("x.wav"));
                                  fixtures::writeBytes(p, "this is not a sound file\n");
                                  return p;
                              },
                              "読み込めません"},
                      BadCase{"aiff_named_wav",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("a.wav"));
                                  fixtures::writeWav(p, 1000, 44100, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
                                  return p;
                              },
                              "WAV 形式"},
                      BadCase{"forty_channels",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("wide.wav"));
                                  fixtures::writeWav(p, 100, 44100, 40);
                                  return p;
                              },
                              "40 チャンネルの音声は再生できません（32 チャンネルまで）"},
                      BadCase{"vorbis_inside",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("vorbis.wav"));
                                  QByteArray b = fixtures::wavHeader(44100, 2, 4000);
                                  b[20] = char(0x4f);  // the format tag of Ogg Vorbis
                                  b[21] = char(0x67);
                                  fixtures::writeBytes(p, b);
                                  return p;
                              },
                              "Ogg Vorbis で符号化された WAV ファイルは再生できません"},
                      BadCase{"an_unknown_encoding",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("odd.wav"));
                                  QByteArray b = fixtures::wavHeader(44100, 2, 4000);
                                  b[20] = char(0x34);
                                  b[21] = char(0x12);
                                  fixtures::writeBytes(p, b);
                                  return p;
                              },
                              "形式番号 0x1234"},
                      BadCase{"seven_hundred_and_twenty_channels",
                              [](const QTemporaryDir& d) {
                                  const QString p = d.filePath(QStringLiteral("wider.wav"));
                                  fixtures::writeBytes(p, fixtures::wavHeader(44100, 720, 720 * 2 * 10));
                                  return p;
                              },
                              "720 チャンネルの音声は再生できません（32 チャンネルまで）"}),
    [](const auto& p) { return std::string(p.param.name); });

#ifdef Q_OS_UNIX
INSTANTIATE_TEST_SUITE_P(Posix, DecoderRejects,
                         // Opened, a named pipe would wait for a writer that never comes.
                         ::testing::Values(BadCase{"named_pipe",
                                                   [](const QTemporaryDir& d) {
                                                       const QString p = d.filePath(QStringLiteral("pipe.wav"));
                                                       mkfifo(QFile::encodeName(p).constData(), 0600);
                                                       return p;
                                                   },
                                                   "ファイルではありません"},
                                           BadCase{"broken_link",
                                                   [](const QTemporaryDir& d) {
                                                       const QString p = d.filePath(QStringLiteral("link.wav"));
                                                       QFile::link(d.filePath(QStringLiteral("gone.wav")), p);
                                                       return p;
                                                   },
                                                   "見つかりません"}),
                         [](const auto& p) { return std::string(p.param.name); });
#endif

// A RIFF WAVE file made by hand: the header's sizes as given, the ramp's frames after it.
QByteArray handMadeWav(quint32 riffSize, quint32 dataSize, qint64 frames, const QByteArray& beforeData = {},
                       const QByteArray& afterData = {}) {
    QByteArray b;
    const auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&b](quint16 v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    b.append("RIFF");
    u32(riffSize);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    b.append(beforeData);
    b.append("data");
    u32(dataSize);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) u16(quint16(qint16(ramp(i, c))));
    b.append(afterData);
    return b;
}

QByteArray listChunk() {
    QByteArray l("LIST");
    l.append(char(12)).append(3, '\0');
    l.append("INFOISFT").append(char(0)).append(3, '\0');
    return l;
}

// A recording cut off before its header was finished says its data is 0 bytes long: every
// frame up to the end of the file is read, as for a size that runs past the end.
TEST(Decoder, ADataSizeOfZeroIsReadToTheEndOfTheFile) {
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 frames;
    };
    const qint64 n = 30011;
    const Case cases[] = {
        {"riff_and_data_sizes_0", handMadeWav(0, 0, n), n},
        {"riff_size_given_data_size_0", handMadeWav(36 + 4 * n, 0, n), n},
        {"a_list_chunk_before_the_data", handMadeWav(0, 0, n, listChunk()), n},
        {"a_size_past_the_end", handMadeWav(0xffffffff, 0xffffffff, n), n},
        // An empty data chunk followed by another chunk has no sound, as it says.
        {"empty_data_then_a_list_chunk", handMadeWav(36 + 20, 0, 0, {}, listChunk()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.wav");
        fixtures::writeBytes(path, c.bytes);
        WavDecoder d;
        ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
        EXPECT_EQ(d.frames(), c.frames);
        const FormatCase pcm{"pcm16", SF_FORMAT_PCM_16, 44100, 2, SampleKind::Int16, Expect::Same16, false};
        EXPECT_EQ(readAll(d, pcm, c.frames), c.frames);
        if (c.frames == 0) continue;
        ASSERT_TRUE(d.seek(12345));
        std::vector<qint16> buf(2);
        ASSERT_EQ(d.read(buf.data(), 1), 1);
        EXPECT_EQ(buf[0], ramp(12345, 0));
    }
}

// The same past the 4 GiB a RIFF size can say, in a sparse file: its frames are counted to the
// end of the file, read across that mark without a seam, and reached by seeking.
TEST(Decoder, ADataSizeOfZeroIsReadPastFourGibibytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    fixtures::writeBytes(path, handMadeWav(0, 0, 0));
    const qint64 header = fixtures::readBytes(path).size();
    const qint64 mark = 0xffffffffLL / 4;  // the first frame past what the size field can say
    const qint64 frames = mark + 50000;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    if (!f.resize(header + 4 * frames)) GTEST_SKIP() << "no sparse files here";
    // Frames that carry their index around the mark and at the end; holes of silence between.
    const auto put = [&](qint64 from, qint64 count) {
        QByteArray b;
        for (qint64 i = from; i < from + count; ++i)
            for (int c = 0; c < 2; ++c) {
                const auto v = quint16(qint16(ramp(i, c)));
                b.append(char(v & 0xff)).append(char(v >> 8));
            }
        return f.seek(header + 4 * from) && f.write(b) == b.size();
    };
    ASSERT_TRUE(put(mark - 3000, 6000));
    ASSERT_TRUE(put(frames - 3000, 3000));
    f.close();

    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    EXPECT_EQ(d.frames(), frames);
    std::vector<qint16> buf(2 * 6000);
    for (const qint64 at : {mark - 3000, frames - 3000, mark - 3000}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(d.seek(at)) << d.errorText().toStdString();
        const qint64 want = at == mark - 3000 ? 6000 : 3000;
        ASSERT_EQ(d.read(buf.data(), 6000), want);
        qint64 wrong = 0;
        for (qint64 i = 0; i < want; ++i) wrong += buf[size_t(2 * i)] != ramp(at + i, 0);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(d.tell(), mark + 3000);
}

// GSM 6.10 (8 kHz mono, as old Windows recorders made it) cannot seek in libsndfile: it plays,
// and a seek lands on the frame with the sound decoding from the start gives, at the cost of a
// few blocks wherever the frame lies (decoding from the start costs a minute's worth here).
TEST(Decoder, AFormatThatCannotSeekIsSeekedFromABlockNearTheFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath("gsm.wav");
    ASSERT_TRUE(fixtures::writeWav(path, 8000 * 60, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_GSM610));
    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    EXPECT_EQ(d.format().rate, 8000);
    EXPECT_GE(d.frames(), 8000 * 60);
    std::vector<qint16> whole(size_t(d.frames()));
    ASSERT_EQ(d.read(whole.data(), d.frames()), d.frames());
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](qint16 v) { return std::abs(v) > 100; })) << "silence";
    // A seek decodes at most some tens of blocks of 320 frames.
    constexpr qint64 kMostPerSeek = 40 * 320;
    std::vector<qint16> piece(100);
    for (qint64 at : {qint64(400000), qint64(0), qint64(100000), qint64(100000 + 5000), qint64(479000), qint64(7),
                      qint64(400000)}) {
        SCOPED_TRACE(at);
        const qint64 before = d.decodedFrames();
        ASSERT_TRUE(d.seek(at)) << d.errorText().toStdString();
        EXPECT_EQ(d.tell(), at);
        EXPECT_LE(d.decodedFrames() - before, kMostPerSeek);
        ASSERT_EQ(d.read(piece.data(), 100), 100);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + at));
    }
    ASSERT_TRUE(d.seek(d.frames() + 1000));
    EXPECT_EQ(d.tell(), d.frames());
    EXPECT_EQ(d.read(piece.data(), 100), 0);
}

// The file is read through the one descriptor open() made, also where libsndfile is started
// afresh (a seek back in GSM 6.10): a file removed meanwhile still plays to its end.
TEST(Decoder, ReadsTheFileItOpenedEvenWhenItsNameIsGone) {
    struct Case {
        const char* what;
        int format;
        qint64 seekTo;
    };
    const Case cases[] = {
        {"gsm_seek_back", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000},
        {"pcm_seek_back", 0, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.wav");
        ASSERT_TRUE(fixtures::writeWav(path, 8000 * 10, 8000, 1, c.format));
        WavDecoder d;
        ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
        std::vector<qint16> whole(size_t(d.frames()));
        ASSERT_EQ(d.read(whole.data(), d.frames()), d.frames());
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(d.seek(c.seekTo)) << d.errorText().toStdString();
        std::vector<qint16> rest(whole.size());
        const qint64 got = d.read(rest.data(), d.frames());
        ASSERT_EQ(got, d.frames() - c.seekTo) << d.errorText().toStdString();
        EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + got, whole.begin() + c.seekTo));
    }
}

// An MS ADPCM encoder may write only part of the last block: the frames it holds are read too
// (libsndfile counts whole blocks only), and those of its missing part are not made up.
TEST(Decoder, TheLastBlockOfMsAdpcmCutShortIsReadAsFarAsItGoes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("adpcm.wav");
    ASSERT_TRUE(fixtures::writeWav(path, 22050, 22050, 2, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM));
    QByteArray b = fixtures::readBytes(path);
    const auto u16 = [&b](qsizetype at) { return int(quint8(b[at])) | int(quint8(b[at + 1])) << 8; };
    const auto setU32 = [&b](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
    };
    const qsizetype fmt = b.indexOf("fmt "), data = b.indexOf("data");
    ASSERT_GT(fmt, 0);
    ASSERT_GT(data, fmt);
    const int blockAlign = u16(fmt + 8 + 12), perBlock = u16(fmt + 8 + 18);
    const qsizetype size = b.size() - data - 8;
    const qsizetype blocks = size / blockAlign;
    ASSERT_GE(blocks, 4);
    // Half of the last block, as an encoder stopped mid-block leaves it.
    const qsizetype kept = (blocks - 1) * blockAlign + blockAlign / 2;
    b.truncate(data + 8 + kept);
    setU32(data + 4, quint32(kept));
    setU32(4, quint32(b.size() - 8));
    fixtures::writeBytes(path, b);

    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    const qint64 inLast = 2 + (blockAlign / 2 - 7 * 2) * 2 / 2;
    EXPECT_EQ(d.frames(), (blocks - 1) * perBlock + inLast);
    const FormatCase adpcm{"ms_adpcm", SF_FORMAT_MS_ADPCM, 22050, 2, SampleKind::Int16, Expect::Lossy, true};
    EXPECT_EQ(readAll(d, adpcm, d.frames()), d.frames());
    // The part of the last block that is there holds the sound.
    ASSERT_TRUE(d.seek(d.frames() - inLast / 2));
    std::vector<qint16> tail(size_t(2 * inLast));
    const qint64 got = d.read(tail.data(), inLast);
    ASSERT_EQ(got, inLast / 2);
    qint64 close = 0;
    for (qint64 i = 0; i < got; ++i) close += std::abs(tail[size_t(2 * i)] - ramp(d.frames() - got + i, 0)) < 200;
    EXPECT_GT(close * 10, got * 9);
}

// MPEG layer III inside WAV without a header that says its length (as many real files have it):
// libsndfile guesses the length from the first frame's bitrate, and a stream whose bitrate
// varies (loud, then quiet) played short of its end and showed the wrong total.
TEST(Decoder, Mp3InsideWavIsReadToItsLastFrameWhateverItsBitrate) {
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("raw.mp3");
    const qint64 frames = 44100 * 3;
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* f = sf_open(QFile::encodeName(mp3).constData(), SFM_WRITE, &info);
        if (!f) GTEST_SKIP() << "this libsndfile writes no MPEG";
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        std::vector<short> noise(static_cast<size_t>(frames));
        for (qint64 i = 0; i < frames / 4; ++i) noise[size_t(i)] = short((i * 7919 % 20011) - 10000);
        ASSERT_EQ(sf_writef_short(f, noise.data(), frames), frames);
        sf_close(f);
    }
    QByteArray stream = fixtures::readBytes(mp3);
    ASSERT_GT(stream.size(), 4);
    // Its frames, the first one (the encoder's header of the length) left out.
    const auto frameBytes = [&stream](qsizetype at) {
        static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        const auto h = reinterpret_cast<const unsigned char*>(stream.constData() + at);
        return h[0] == 0xff && (h[1] & 0xe0) == 0xe0 ? 144 * kKbps[h[2] >> 4] * 1000 / 44100 + ((h[2] >> 1) & 1) : 0;
    };
    const QByteArray header = stream.mid(4 + 17, 4);
    ASSERT_TRUE(header == "Xing" || header == "Info") << "libsndfile wrote no header of the length";
    stream.remove(0, frameBytes(0));
    qint64 mpegFrames = 0;
    for (qsizetype at = 0; at + 4 <= stream.size() && frameBytes(at) > 0; at += frameBytes(at)) ++mpegFrames;
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char(v >> (8 * i)));
    };
    const auto u16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    u32(quint32(4 + 8 + 30 + 8 + stream.size()));
    wav.append("WAVEfmt ");
    u32(30);
    for (const quint16 v : {0x55, 1}) u16(v);
    u32(44100);
    u32(16000);
    for (const quint16 v : {1, 0, 12, 1}) u16(v);
    u32(2);
    for (const quint16 v : {418, 1, 1393}) u16(v);
    wav.append("data");
    u32(quint32(stream.size()));
    wav.append(stream);
    const QString path = dir.filePath("mp3.wav");
    fixtures::writeBytes(path, wav);

    WavDecoder d;
    ASSERT_TRUE(d.open(path)) << d.errorText().toStdString();
    // All of the sound written, within what its frames hold.
    EXPECT_GE(d.frames(), frames);
    EXPECT_LE(d.frames(), mpegFrames * 1152);
    std::vector<qint16> all(size_t(d.frames() + 10000));
    EXPECT_EQ(d.read(all.data(), qint64(all.size())), d.frames());
    // The loud start is where it was.
    qint64 loud = 0;
    for (qint64 i = 2000; i < frames / 4 - 2000; ++i) loud += std::abs(all[size_t(i)]) > 500;
    EXPECT_GT(loud, frames / 8);
}

// What libsndfile says about a file it cannot open reaches the user in Japanese; its English
// text comes after, as a detail.
TEST(Decoder, LibsndfilesReasonsAreGivenInJapanese) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* japanese;
    };
    QByteArray dataFirst = handMadeWav(0, 4 * 100, 100);
    {
        // The same chunks with data before fmt: legal RIFF, which libsndfile refuses.
        const int fmtAt = 12, dataAt = 12 + 24;
        dataFirst = dataFirst.left(12) + dataFirst.mid(dataAt) + dataFirst.mid(fmtAt, 24);
    }
    const Case cases[] = {
        {"text", "this is not a sound file at all, only words\n", "形式がわかりません"},
        {"no_data_chunk", handMadeWav(0, 0, 0).left(36), "data チャンク"},
        {"data_before_fmt", dataFirst, "fmt チャンク"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.wav");
        fixtures::writeBytes(path, c.bytes);
        WavDecoder d;
        ASSERT_FALSE(d.open(path));
        const QString text = d.errorText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.japanese))) << text.toStdString();
        EXPECT_TRUE(text.contains("bad.wav")) << text.toStdString();
        // libsndfile's English only inside the detail.
        ASSERT_TRUE(text.contains("（詳細: ")) << text.toStdString();
        const QString beforeDetail = text.section(QStringLiteral("（詳細:"), 0, 0);
        for (const char* english : {"Error", "recognised", "marker", "format"})
            EXPECT_FALSE(beforeDetail.contains(QLatin1String(english))) << text.toStdString();
    }
}

}  // namespace
