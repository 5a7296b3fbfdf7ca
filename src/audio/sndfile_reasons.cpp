#include "audio/sndfile_reasons.h"

namespace audio {

namespace {

struct Reason {
    const char* part;  // a piece of libsndfile's English text
    const char* japanese;
};

// Ordered from the particular to the general: the first entry whose piece is in the text wins.
const Reason kReasons[] = {
    {"No 'RIFF' chunk marker", "WAV ファイルの先頭にあるはずの印（RIFF）がありません。"},
    {"No 'WAVE' chunk marker", "WAV ファイルの印（WAVE）がありません。"},
    {"No 'fmt ' chunk marker", "音声の形式を記した部分（fmt チャンク）がありません。"},
    {"'fmt ' chunk", "音声の形式を記した部分（fmt チャンク）が壊れています。"},
    {"No 'data' chunk marker",
     "音声データの部分（data チャンク）がないか、音声の形式を記した部分（fmt チャンク）より前にあります。"},
    {"WAVPACK", "WavPack で圧縮された WAV ファイルは再生できません。"},
    {"GSM610", "GSM 6.10 の圧縮の設定が壊れています。"},
    {"ADPCM", "ADPCM の圧縮の設定が壊れています。"},
    {"unsupported encoding", "この符号化方式の WAV ファイルは再生できません。"},
    {"unimplemented format", "この符号化方式の WAV ファイルは再生できません。"},
    {"number of channels", "チャンネル数が正しくありません。"},
    {"channel count", "チャンネル数が正しくありません。"},
    {"chunk", "ファイルの中の情報の並びが壊れています。"},
    {"file is malformed", "ファイルの中身が壊れています。"},
    {"no data could be read", "ファイルに読み取れる中身がありません（空か、先頭で切れています）。"},
    {"Format not recognised", "ファイルの形式がわかりません（WAV ファイルではないか、先頭が壊れています）。"},
    {"unknown format", "ファイルの形式がわかりません（WAV ファイルではないか、先頭が壊れています）。"},
    {"not a regular file", "ファイルを読み取れません（通常のファイルではありません）。"},
    {"System error", "ファイルを読み取れません（システムのエラーです）。"},
    {"malloc", "メモリが足りません。"},
};

// Encodings found in WAV files that libsndfile does not decode there.
struct Encoding {
    int tag;
    const char* name;
};
const Encoding kEncodings[] = {
    {0x674f, "Ogg Vorbis"}, {0x6750, "Ogg Vorbis"}, {0x6751, "Ogg Vorbis"}, {0x676f, "Ogg Vorbis"},
    {0x6770, "Ogg Vorbis"}, {0x6771, "Ogg Vorbis"}, {0x00ff, "AAC"},        {0x1600, "AAC"},
    {0x1601, "AAC"},        {0x1602, "AAC"},        {0x706d, "AAC"},        {0x0160, "WMA"},
    {0x0161, "WMA"},        {0x0162, "WMA"},        {0x0163, "WMA"},        {0x2000, "AC-3"},
    {0x2001, "DTS"},        {0xf1ac, "FLAC"},       {0x704f, "Opus"},       {0x0092, "AC-3"},
};

// What libsndfile decodes inside a WAV file: PCM, MS ADPCM, float, A-law, mu-law, IMA ADPCM,
// G.723 and G.721 ADPCM, GSM 6.10, MPEG layers I-III and the extensible form.
bool decodedByLibsndfile(int tag) {
    switch (tag) {
        case 0x0001:
        case 0x0002:
        case 0x0003:
        case 0x0006:
        case 0x0007:
        case 0x0011:
        case 0x0014:
        case 0x0031:
        case 0x0040:
        case 0x0050:
        case 0x0055:
        case 0xfffe:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString unsupportedEncoding(int tag) {
    if (decodedByLibsndfile(tag)) return {};
    for (const Encoding& e : kEncodings)
        if (e.tag == tag)
            return QStringLiteral("%1 で符号化された WAV ファイルは再生できません（対応していない符号化方式です）。")
                .arg(QLatin1String(e.name));
    return QStringLiteral(
               "この符号化方式（形式番号 0x%1）の WAV ファイルは再生できません（対応していない符号化方式です）。")
        .arg(tag, 4, 16, QLatin1Char('0'));
}

QString sndfileReason(const char* english) {
    const QString text = QString::fromLocal8Bit(english ? english : "").trimmed();
    QString japanese = QStringLiteral("ファイルの形式か中身に問題があります。");
    for (const Reason& r : kReasons) {
        if (text.contains(QLatin1String(r.part), Qt::CaseInsensitive)) {
            japanese = QString::fromUtf8(r.japanese);
            break;
        }
    }
    return text.isEmpty() ? japanese : QStringLiteral("%1（詳細: %2）").arg(japanese, text);
}

}  // namespace audio
