#include "app/startup_notes.h"

#include <QDebug>
#include <QDir>
#include <QMessageBox>

#include "widgets/notices.h"

QString setAsideJournalNote(const QString& databasePath, const QString& setAsideAs) {
    if (setAsideAs.isEmpty()) return QString();
    return QStringLiteral(
               "データベースファイル「%1」の隣に、書き込みの途中で止まった記録（ジャーナル）が残っていました。\n"
               "その記録は、その後この場所に置かれた今のファイル（戻したバックアップなど）のものではないため、"
               "今のファイルには当てはめず、「%2」として残しました。\n"
               "今のファイルはそのまま使えます。残した記録が要らなければ、削除してかまいません。")
        .arg(QDir::toNativeSeparators(databasePath), QDir::toNativeSeparators(setAsideAs));
}

void tellStartupNote(QWidget& window, const QString& note) {
    if (note.isEmpty()) return;
    qWarning().noquote() << note;
    auto* box = new QMessageBox(QMessageBox::Information, messageTitle(), note, QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
