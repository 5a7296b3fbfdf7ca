#include "support/fake_player.h"

void FakePlayer::finish() {
    if (!playing) return;
    playing = false;
    paused = false;
    pos = length();
    reportEnd();
}

qint64 FakePlayer::length() const {
    if (openFile.isEmpty()) return 0;
    return lengths.value(openFile, defaultLength);
}

bool FakePlayer::doOpen(const QString& path) {
    log << QStringLiteral("Open:") + path;
    if (path.isEmpty() || unopenable.contains(path))
        return fail(audio::PlayerError::File, QStringLiteral("開けません"));
    openFile = path;
    pos = 0;
    return true;
}

bool FakePlayer::doPlay(qint64 fromMs) {
    log << (fromMs < 0 ? QStringLiteral("Play") : QStringLiteral("Play@%1").arg(fromMs));
    if (openFile.isEmpty()) return fail(audio::PlayerError::File, QStringLiteral("ファイルが開かれていません"));
    if (deviceBroken) return fail(audio::PlayerError::Device, QStringLiteral("オーディオ装置を開けません"));
    pos = fromMs < 0 ? 0 : fromMs;
    playing = true;
    paused = false;
    started << openFile;
    return true;
}

void FakePlayer::doPause() {
    log << QStringLiteral("Pause");
    if (playing) paused = !paused;
}

bool FakePlayer::doClose() {
    log << QStringLiteral("Close");
    const bool cut = playing;
    playing = false;
    paused = false;
    openFile.clear();
    pos = 0;
    return cut;
}
