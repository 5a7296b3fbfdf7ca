// A problem row names the track's file once, whatever the reason says.
#include "widgets/problems_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "audio/wav_decoder.h"
#include "support/fixtures.h"
#include "support/wait.h"
#include "widgets/notices.h"

namespace {

int timesIn(const QString& text, const QString& part) { return int(text.count(part)); }

TEST(ProblemRow, NamesTheFileOnce) {
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("text.wav"), "not a wave file at all, only words");
    QDir(dir.path()).mkdir("folder.wav");
    const QString other = QDir::toNativeSeparators(dir.filePath("a.wav.bak"));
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
        {"another file's path is kept", dir.filePath("a.wav"), "似た名前: " + other, "a.wav.bak"},
    };
    QWidget main;
    Notices notices(&main);
    QStringList rows;
    for (const auto& c : cases) {
        QString reason = c.reason;
        if (reason.isEmpty()) {
            audio::WavDecoder decoder;
            EXPECT_FALSE(decoder.open(c.path));
            reason = decoder.errorText();
        }
        // As the main window hands a failed track over.
        notices.trackProblem(QStringLiteral("「%1」\n%2").arg(QDir::toNativeSeparators(c.path), reason), true);
    }
    ProblemsWindow* box = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "problems" && w->isVisible()) box = static_cast<ProblemsWindow*>(w);
        return box && box->rows().size() == int(std::size(cases));
    });
    ASSERT_TRUE(box);
    ASSERT_EQ(box->rows().size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString row = box->rows()[i];
        const QString shown = QDir::toNativeSeparators(c.path);
        EXPECT_EQ(timesIn(row, shown), 1 + timesIn(row, other)) << qPrintable(row);
        EXPECT_TRUE(row.startsWith("「" + shown + "」")) << qPrintable(row);
        EXPECT_TRUE(row.contains(QString::fromUtf8(c.stillSays))) << qPrintable(row);
    }
}

}  // namespace
