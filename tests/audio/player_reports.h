#pragma once
// Records what an audio::Player reports, in order, for the real-player tests.
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "audio/player.h"
#include "support/wait.h"

struct Report {
    enum Kind { Started, AboutToEnd, Ended, Failed } kind;
    audio::PlaybackId id = 0;
    qint64 lengthMs = 0;
    audio::PlayerError error = audio::PlayerError::None;
    QString reason;
};

class ReportLog : public QObject {
public:
    explicit ReportLog(audio::Player* p) {
        connect(p, &audio::Player::started, this, [this](audio::PlaybackId id, qint64 len) {
            add({Report::Started, id, len, audio::PlayerError::None, {}});
        });
        connect(p, &audio::Player::aboutToEnd, this, [this](audio::PlaybackId id) {
            add({Report::AboutToEnd, id, 0, audio::PlayerError::None, {}});
        });
        connect(p, &audio::Player::ended, this, [this](audio::PlaybackId id) {
            add({Report::Ended, id, 0, audio::PlayerError::None, {}});
        });
        connect(p, &audio::Player::failed, this, [this](audio::PlaybackId id, audio::PlayerError e, const QString& r) {
            add({Report::Failed, id, 0, e, r});
        });
    }

    std::vector<Report> all;
    // Called on every report, after it is recorded: where a test drives the player the way
    // the window does (queue on aboutToEnd, the next file on failed).
    std::function<void(const Report&)> onReport;

    int count(Report::Kind k, audio::PlaybackId id = 0) const {
        int n = 0;
        for (const Report& r : all)
            if (r.kind == k && (id == 0 || r.id == id)) ++n;
        return n;
    }
    bool has(Report::Kind k, audio::PlaybackId id) const { return count(k, id) > 0; }
    // "S1 A1 E1 F2" and so on: kind letter and identity, in order.
    QString trace() const {
        QStringList out;
        for (const Report& r : all) out << QStringLiteral("%1%2").arg(QLatin1Char("SAEF"[r.kind])).arg(r.id);
        return out.join(QLatin1Char(' '));
    }

private:
    void add(const Report& r) {
        all.push_back(r);
        if (onReport) onReport(r);
    }
};

// Plays files back to back the way the window does, each queued on the aboutToEnd() of the
// one before; true once the last has ended with every one started.
inline bool playInTurn(audio::Player& player, ReportLog& log, const QStringList& files) {
    std::vector<audio::PlaybackId> ids{player.play(files[0])};
    log.onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && r.id == ids.back() && ids.size() < size_t(files.size()))
            ids.push_back(player.queue(files[int(ids.size())]));
    };
    const bool ended = waitUntil([&] { return log.count(Report::Ended) == 1; });
    log.onReport = nullptr;
    return ended && log.count(Report::Started) == int(files.size());
}
