// A problem row names the track's file once, whatever the reason says.
#include "widgets/problems_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "audio/wav_decoder.h"
#include "support/fixtures.h"

namespace {

int timesIn(const QString& text, const QString& part) { return int(text.count(part)); }

TEST(ProblemRow, NamesTheFileOnce) {
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("text.wav"), "not a wave file at all, only words");
    QDir(dir.path()).mkdir("folder.wav");
    const struct {
        const char* name;
        QString path;
        QString reason;         // empty: the decoder's own words on opening path
        const char* stillSays;  // the reason's own words, kept
    } cases[] = {
        {"missing file", dir.filePath("gone.wav"), {}, "見つかりません"},
        {"not a wave file", dir.filePath("text.wav"), {}, "読み込めません"},
        {"a folder", dir.filePath("folder.wav"), {}, "ファイルではありません"},
        {"a reason without the path", dir.filePath("a.wav"), "音が出せません", "音が出せません"},
        {"another file's path is kept", dir.filePath("a.wav"), "似た名前: " + dir.filePath("a.wav.bak"), "a.wav.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason = c.reason;
        if (reason.isEmpty()) {
            audio::WavDecoder decoder;
            ASSERT_FALSE(decoder.open(c.path));
            reason = decoder.errorText();
        }
        const QString row = problemText(c.path, reason);
        EXPECT_EQ(timesIn(row, QDir::toNativeSeparators(c.path)), 1 + timesIn(row, c.path + ".bak")) << qPrintable(row);
        EXPECT_TRUE(row.startsWith("「" + QDir::toNativeSeparators(c.path) + "」\n")) << qPrintable(row);
        EXPECT_TRUE(row.contains(QString::fromUtf8(c.stillSays))) << qPrintable(row);
    }
}

}  // namespace
