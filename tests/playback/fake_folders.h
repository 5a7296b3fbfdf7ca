#pragma once
// A file system for track-list tests: folders of named entries whose listing may or may not
// tell each entry's type, with every type query and every entry listed counted, a listing
// that can be held half-way until the test lets it go on, and one that is slow throughout.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/trackbuild/trackbuild_scan.h"

class FakeFolders : public playback::FolderSource {
public:
    using Type = playback::EntryType;
    struct Entry {
        std::string name;
        Type listed;  // what the listing says
        Type actual;  // what a query finds
        int queryError = 0;
    };
    struct Folder {
        std::vector<Entry> entries;
        int openError = 0;
        int listError = 0;  // ends the listing with this error after the entries
    };

    std::map<QString, Folder> folders;
    std::vector<std::string> queried;  // the names whose type was asked for, in order
    std::atomic<int> queries{0};       // their number, readable from any thread
    int queryDelayMs = 0;              // each query takes this long, as on a slow share
    int entryDelayMs = 0;              // and each entry listed
    std::atomic<int> listed{0};        // entries handed out so far, readable from any thread
    std::atomic<int>* queriesAtEnd = nullptr;  // set to the number of queries when this goes away
    std::atomic<int>* listedAtEnd = nullptr;   // set to the number of entries listed then

    ~FakeFolders() override {
        if (queriesAtEnd) queriesAtEnd->store(queries.load());
        if (listedAtEnd) listedAtEnd->store(listed.load());
    }

    // Holds the listing before entry n (counted over every folder) until release().
    void holdAt(int n) {
        std::lock_guard lock(mutex_);
        holdAt_ = n;
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holdAt_ = -1;
        wake_.notify_all();
    }

    int open(const QString& folder) override {
        const auto it = folders.find(folder);
        if (it == folders.end()) return ENOENT;
        if (it->second.openError) return it->second.openError;
        current_ = &it->second;
        next_ = 0;
        error_ = 0;
        return 0;
    }

    bool next(playback::FolderEntry& entry) override {
        {
            std::unique_lock lock(mutex_);
            if (served_ == holdAt_) {
                held_ = true;
                wake_.wait(lock, [&] { return holdAt_ != served_; });
                held_ = false;
            }
            ++served_;
        }
        if (next_ >= current_->entries.size()) {
            error_ = current_->listError;
            return false;
        }
        if (entryDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(entryDelayMs));
        ++listed;
        const Entry& e = current_->entries[next_++];
#ifdef Q_OS_WIN
        // Listings give UTF-16 there; a name that is not UTF-8 here stands for one that is not
        // text there: it carries a lone surrogate.
        nativeName_ = QString::fromStdString(e.name).toStdWString();
        if (QString::fromStdString(e.name).toStdString() != e.name) nativeName_.insert(0, 1, wchar_t(0xD800));
        entry.name = nativeName_;
#else
        entry.name = e.name;
#endif
        entry.type = e.listed;
        last_ = &e;
        return true;
    }

    int error() const override { return error_; }

    playback::EntryType typeOf(const playback::FolderEntry& entry, int* errorNumber) override {
#ifdef Q_OS_WIN
        queried.emplace_back(QString::fromStdWString(std::wstring(entry.name)).toStdString());
#else
        queried.emplace_back(entry.name);
#endif
        ++queries;
        if (queryDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(queryDelayMs));
        if (last_->queryError) {
            *errorNumber = last_->queryError;
            return Type::Unknown;
        }
        return last_->actual;
    }

private:
    Folder* current_ = nullptr;
    const Entry* last_ = nullptr;
#ifdef Q_OS_WIN
    std::wstring nativeName_;
#endif
    std::size_t next_ = 0;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    int holdAt_ = -1;
    int served_ = 0;
    bool held_ = false;
};
