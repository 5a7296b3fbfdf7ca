// The toolkit's dialogs speak Japanese whatever the locale the program starts in.
#include "app/translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "desktop/user_env.h"
#include "folders/registration_dialog.h"
#include "support/wait.h"

namespace {

bool japanese(const QString& text) {
    static const QRegularExpression kana(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
    return text.contains(kana);
}

class Translations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // whatever the locale
        ASSERT_TRUE(loadJapaneseTranslations(*qApp)) << "qt6-translations-l10n missing?";
    }
};

TEST_F(Translations, MessageBoxButtons) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Close);
    for (auto b :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Close}) {  // "OK" is OK in Japanese too
        const QString text = box.button(b)->text();
        EXPECT_TRUE(japanese(text)) << qPrintable(text);
    }
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")))
        << qPrintable(box.button(QMessageBox::Yes)->text());
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")))
        << qPrintable(box.button(QMessageBox::No)->text());
}

// The registration dialog's folder chooser, as the program opens it.
TEST_F(Translations, FolderChooser) {
    TemporaryUserEnv env;  // the chooser keeps its settings in the user's configuration
    QString title;
    QStringList buttons;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || seen) return;
        seen = true;
        title = dialog->windowTitle();
        for (QPushButton* b : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
            buttons << b->text();
        dialog->reject();
    });
    poll.start();
    QWidget owner;
    EXPECT_EQ(chooseFolderWithDialog(&owner), QString()) << "cancelled";
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(japanese(title)) << qPrintable(title);
    ASSERT_EQ(buttons.size(), 2) << qPrintable(buttons.join('|'));
    for (const QString& b : buttons) EXPECT_TRUE(japanese(b)) << qPrintable(buttons.join('|'));
}

}  // namespace
