// libFuzzer target: any bytes as a .wav file through the decoder: open, read every frame,
// seek back to the middle and read again. Nothing may crash, hang or read out of bounds.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

#include "audio/wav_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::temp().filePath(QStringLiteral("melova-fuzz-%1.wav").arg(QCoreApplication::applicationPid()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    audio::WavDecoder decoder;
    if (!decoder.open(path)) return 0;
    const int frameBytes = decoder.format().frameBytes();
    if (frameBytes <= 0) __builtin_trap();  // open must refuse what it cannot play
    std::vector<char> buffer(static_cast<size_t>(frameBytes) * 1024);
    qint64 total = 0;
    for (qint64 n; (n = decoder.read(buffer.data(), 1024)) > 0;) {
        total += n;
        if (total > decoder.frames() + 1024 * 1024) break;  // a stream that never ends is a hang
    }
    decoder.seek(decoder.frames() / 2);
    decoder.read(buffer.data(), 1024);
    return 0;
}
