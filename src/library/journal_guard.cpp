#include "library/journal_guard.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <cerrno>

#include "library/librarydb.h"
#include "library/librarydb_messages.h"
#include "library/sidefile.h"

namespace library {

using messages::shown;
using messages::sideReason;

JournalGuard::JournalGuard(QString path, QString real, FileIdentity identity)
    : path_(std::move(path)), real_(std::move(real)), identity_(identity) {}

// The owner file names the file whose journal may lie beside it: written before the engine can
// make a journal, removed once the journal is gone. No flush: it guards against a kill of the
// program, after which the system still holds what was written.
std::optional<QString> JournalGuard::markWriting() const {
    // The marks the user sets count even where the system would let this user write (root).
    const QFileInfo folder(QFileInfo(real_).absolutePath());
    if (QString why = messages::notWritableReason(
            messages::writeAccessOf(folder.filePath()), true, folder.filePath(),
            QStringLiteral("ファイルのあるフォルダ「%1」が読み取り専用になっています。").arg(shown(folder.filePath())));
        !why.isEmpty())
        return why;
    if (QString why = messages::notWritableReason(messages::writeAccessOf(real_), false, real_,
                                                  QStringLiteral("ファイルが読み取り専用になっています。"));
        !why.isEmpty())
        return why;
    const QString journal = journalPath(real_);
    const QString again = QStringLiteral("もう一度行ってください");
    if (const sidefile::Kind kind = sidefile::kindAt(journal);
        kind != sidefile::Kind::nothing && kind != sidefile::Kind::ownFile)
        return sideReason(journal, kind, again);
    const QString owner = journalOwnerPath(real_);
    const sidefile::WriteResult r = sidefile::writeSmall(owner, identity_.toText().toLatin1());
    if (r.refused != sidefile::Kind::nothing) return sideReason(owner, r.refused, again);
    switch (r.error) {
        case 0:
            return std::nullopt;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return messages::reasonFor(SQLITE_FULL, "");
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("ファイルのあるフォルダ「%1」に書き込めません（読み取り専用になっています）。")
                .arg(shown(folder.filePath()));
        default:
            return QStringLiteral("ファイルのあるフォルダ「%1」に書き込めません（%2）。")
                .arg(shown(folder.filePath()), qt_error_string(r.error));
    }
}

void JournalGuard::markOrRefuse(const QString& doing, const char* name) const {
    if (const auto refused = markWriting())
        throw LibraryError(messages::refusedMessage(path_, doing, *refused), messages::detail(name));
}

void JournalGuard::unmarkWriting() const {
    // A journal that is still there (a commit that failed half-way) keeps its owner.
    if (!sidefile::present(journalPath(real_))) sidefile::removeEntry(journalOwnerPath(real_));
}

// A read outside a transaction first looks for a journal left by a cut-off write; under the
// journal's name the engine opens only an own file, so anything else there fails every read.
void JournalGuard::ensureReadable(const QString& doing, const char* name) const {
    const QString journal = journalPath(real_);
    const sidefile::Kind kind = sidefile::kindAt(journal);
    if (kind == sidefile::Kind::nothing || kind == sidefile::Kind::ownFile) return;
    throw LibraryError(
        QStringLiteral("データベースファイル「%1」での%2を行いませんでした。\n%3")
            .arg(shown(path_), doing, sideReason(journal, kind, QStringLiteral("もう一度行ってください"))),
        messages::detail(name));
}

}  // namespace library
