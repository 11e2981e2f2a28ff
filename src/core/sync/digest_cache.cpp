/*
 * Keeps digests in a map from listed path to file facts and digest, and answers whether a file on
 * disk matches its listed digest. A run loads the saved text first; checks then look entries up or
 * record freshly read ones, and both mark the entry used. Saving writes only used entries whose
 * times are old enough, so files the run no longer asks about drop out. The map is shared between
 * threads under one mutex, which is released before the saved text goes to disk.
 */
#include "core/sync/digest_cache.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/crypto/file_digest.h"
#include "core/json/bounded_json.h"
#include "core/texts/log_line.h"
#include "platform/atomic_file.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

using Json = nlohmann::json;

// Fields of an entry: size, modification time, change time, device, inode, digest.
constexpr std::size_t kEntryFields = 6;

std::int64_t secondsOf(DigestCache::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Checked before infoOfEntry, whose typed reads would throw on a value of another type.
bool isEntry(const Json& fields) {
    if (!fields.is_array() || fields.size() != kEntryFields ||
        !fields[kEntryFields - 1].is_string())
        return false;
    // Stops before the last field, the digest: with six fields, i runs from 0 to 4.
    for (std::size_t i = 0; i + 1 < kEntryFields; ++i) {
        if (!fields[i].is_number_integer()) return false;
    }
    return true;
}

// The field order must stay the one save writes, or loaded facts would match no file.
FileInfo infoOfEntry(const Json& fields) {
    FileInfo info;
    info.size = fields[0].get<std::uint64_t>();
    info.modifiedNs = fields[1].get<std::int64_t>();
    info.changedNs = fields[2].get<std::int64_t>();
    info.device = fields[3].get<std::uint64_t>();
    info.inode = fields[4].get<std::uint64_t>();
    return info;
}

// `text` as a JSON string.
std::string jsonText(const std::string& text) {
    // Bytes that are not valid UTF-8 are replaced instead of throwing; such a key no longer equals
    // its path, so that file is simply read again.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The facts that tell an unchanged file (link count and kind are not kept).
bool sameContentFacts(const FileInfo& a, const FileInfo& b) {
    // Compared for equality, not for newer: a file put back with an older time counts as changed
    // too.
    return a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs &&
           a.device == b.device && a.inode == b.inode;
}

}  // namespace

void DigestCache::load(const std::filesystem::path& file, Clock::time_point now) {
    Result<std::string> text = readSmallFile(file, kMaxFileSize);
    if (text.ok()) loadText(text.value(), now);
}

void DigestCache::loadText(std::string_view text, Clock::time_point now) {
    if (text.size() > kMaxFileSize) return;
    Result<Json> parsed = parseBoundedJson<Json>(text);
    if (!parsed.ok()) return;
    const Json& root = parsed.value();
    // A missing version reads as null, which equals no string, so the text is refused.
    if (!root.is_object() || root.value("version", Json()) != version_) return;
    Json written = root.value("written", Json());
    if (!written.is_number_integer()) return;
    std::int64_t age = secondsOf(now) - written.get<std::int64_t>();
    // A negative age means the clock was set back since the save. The limit is 604800 seconds, and
    // an age of exactly that still passes.
    if (age < 0 || age > std::chrono::seconds(kMaxAge).count()) return;
    auto files = root.find("files");
    if (files == root.end() || !files->is_object()) return;
    MutexLock lock(mutex_);
    // A malformed entry is skipped alone. Loaded entries start unused, so save keeps only those a
    // lookup confirms.
    for (const auto& [path, fields] : files->items()) {
        if (isEntry(fields))
            entries_[path] = Entry{infoOfEntry(fields), fields[5].get<std::string>()};
    }
}

std::optional<std::string> DigestCache::lookup(const std::string& path, const FileInfo& info) {
    MutexLock lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !sameContentFacts(it->second.info, info)) return std::nullopt;
    it->second.used = true;
    return it->second.digest;
}

void DigestCache::record(const std::string& path, const FileInfo& info, const std::string& digest) {
    MutexLock lock(mutex_);
    entries_[path] = Entry{info, digest, true};
}

void DigestCache::recordWritten(const std::string& path, const std::filesystem::path& onDisk,
                                const std::string& digest) {
    Result<FileInfo> written = nameInfo(onDisk);
    if (written.ok() && written.value().regular) record(path, written.value(), digest);
}

Status DigestCache::save(const std::filesystem::path& file, Clock::time_point now) const {
    // With now at 10 s this is 8,000,000,000 ns: a file changed at exactly 8 s is left out, one a
    // nanosecond earlier is kept.
    const std::int64_t racyFrom =
        std::chrono::duration_cast<std::chrono::nanoseconds>((now - kRacyWindow).time_since_epoch())
            .count();
    // Written as text entry by entry: a document tree of a large client's entries would
    // be the largest thing the launcher ever holds.
    std::string text = "{\"version\":" + jsonText(version_) +
                       ",\"written\":" + std::to_string(secondsOf(now)) + ",\"files\":{";
    {
        MutexLock lock(mutex_);
        bool first = true;
        for (const auto& [path, e] : entries_) {
            if (!e.used || e.info.modifiedNs >= racyFrom || e.info.changedNs >= racyFrom) continue;
            // Tracks entries written, not visited, as skipped ones must leave no stray comma.
            if (!first) text += ',';
            first = false;
            text += jsonText(path) + ":[" + std::to_string(e.info.size) + ',' +
                    std::to_string(e.info.modifiedNs) + ',' + std::to_string(e.info.changedNs) +
                    ',' + std::to_string(e.info.device) + ',' + std::to_string(e.info.inode) + ',' +
                    jsonText(e.digest) + ']';
        }
    }
    text += "}}";
    Result<AtomicFile> out = AtomicFile::create(file);
    if (!out.ok()) return out.error();
    if (Status err = out.value().write(text); !err.ok()) return err;
    return out.value().commit();
}

void DigestCache::saveAndAgainWhenSettled(const std::filesystem::path& file,
                                          const std::function<Clock::time_point()>& now,
                                          const std::stop_token& stop) const {
    (void)save(file, now());
    // If the latest change was 0.5 s ago, this is about 1.501 s. With no used entry it is far
    // below zero, and nothing is waited for.
    auto unsettled = settledAt() - now();
    if (unsettled <= Clock::duration::zero() || unsettled > kRacyWindow + std::chrono::seconds(1))
        return;
    if (sleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(unsettled), stop))
        return;
    (void)save(file, now());
}

DigestCache::Clock::time_point DigestCache::settledAt() const {
    std::int64_t latest = 0;
    {
        MutexLock lock(mutex_);
        for (const auto& [path, e] : entries_)
            if (e.used) latest = std::max({latest, e.info.modifiedNs, e.info.changedNs});
    }
    // The extra millisecond gets past save's >= test, which still leaves a file out at exactly two
    // seconds.
    return Clock::time_point(
               std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(latest))) +
           kRacyWindow + std::chrono::milliseconds(1);
}

DigestCheck checkFileHash(const std::string& path, const std::string& expectedHash,
                          DigestCache* cache, const std::optional<FileInfo>& known) {
    const std::filesystem::path onDisk = utf8Path(path);
    if (cache != nullptr && known) {
        // A hit settles it either way: a remembered digest that differs means no match, again
        // without a read. A miss falls through to the read below.
        if (std::optional<std::string> cached = cache->lookup(path, *known))
            return {*cached == expectedHash, Status::Ok()};
    } else if (cache != nullptr) {
        Result<FileInfo> info = fileInfo(onDisk);
        if (!info.ok() || !info.value().regular) return {};
        if (std::optional<std::string> cached = cache->lookup(path, info.value()))
            return {*cached == expectedHash, Status::Ok()};
    }
    Result<File> opened = File::openRegular(onDisk);
    if (!opened.ok()) return {};
    // Taken from the open file and before hashing, so a write during the read leaves older facts
    // in the cache and the next lookup misses.
    Result<FileInfo> info = opened.value().info();
    Result<std::string> digest = digestOfFile(opened.value());
    if (!digest.ok()) return {false, digest.error()};
    // Recorded even when it differs from the expected digest; without facts the verdict still
    // stands but is not remembered.
    if (cache != nullptr && info.ok()) cache->record(path, info.value(), digest.value());
    return {digest.value() == expectedHash, Status::Ok()};
}

bool fileHasDigest(const std::string& path, const std::string& expectedHash, DigestCache* cache,
                   const std::optional<FileInfo>& known) {
    DigestCheck check = checkFileHash(path, expectedHash, cache, known);
    if (!check.readError.ok()) printLine(log_line::fileUnreadable(check.readError.error().text()));
    return check.matches;
}

}  // namespace launcher
