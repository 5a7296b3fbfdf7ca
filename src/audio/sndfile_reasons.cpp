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

}  // namespace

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
