#include "core/sync/digest_cache.h"

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace launcher {

namespace {

using Json = nlohmann::json;

std::int64_t secondsOf(DigestCache::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::optional<std::pair<std::string, std::int64_t>> readEntry(const Json& fields) {
    if (!fields.is_array() || fields.size() != 5 || !fields[4].is_string()) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!fields[i].is_number_integer()) return std::nullopt;
    }
    return std::pair{fields[4].get<std::string>(), fields[1].get<std::int64_t>()};
}

}  // namespace

void DigestCache::load(const std::filesystem::path& file, Clock::time_point now) {
    Result<std::string> text = readSmallFile(file, 64 * 1024 * 1024);
    if (!text.ok()) return;
    Json root = Json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object() || root.value("version", Json()) != version_) return;
    Json written = root.value("written", Json());
    std::int64_t age =
        secondsOf(now) - (written.is_number_integer() ? written.get<std::int64_t>() : 0);
    if (!written.is_number_integer() || age < 0 || age > std::chrono::seconds(kMaxAge).count())
        return;
    Json files = root.value("files", Json());
    if (!files.is_object()) return;
    std::lock_guard lock(mutex_);
    for (const auto& [path, fields] : files.items()) {
        if (!readEntry(fields)) continue;
        FileInfo info;
        info.size = fields[0].get<std::uint64_t>();
        info.modifiedNs = fields[1].get<std::int64_t>();
        info.device = fields[2].get<std::uint64_t>();
        info.inode = fields[3].get<std::uint64_t>();
        info.regular = true;
        known_[path] = Entry{info, fields[4].get<std::string>()};
    }
}

std::optional<std::string> DigestCache::lookup(const std::string& path, const FileInfo& info) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(path);
    if (it == known_.end() || !(it->second.info == info)) return std::nullopt;
    used_[path] = it->second;
    return it->second.digest;
}

void DigestCache::record(const std::string& path, const FileInfo& info, const std::string& digest) {
    std::lock_guard lock(mutex_);
    used_[path] = Entry{info, digest};
}

Status DigestCache::save(const std::filesystem::path& file, Clock::time_point now) const {
    const std::int64_t racyFrom =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() -
        2'000'000'000;
    Json files = Json::object();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, e] : used_) {
            if (e.info.modifiedNs >= racyFrom) continue;
            files[path] = Json::array(
                {e.info.size, e.info.modifiedNs, e.info.device, e.info.inode, e.digest});
        }
    }
    Json root = {{"version", version_}, {"written", secondsOf(now)}, {"files", files}};
    Result<AtomicFile> out = AtomicFile::create(file);
    if (!out.ok()) return out.error();
    if (Status err = out.value().write(root.dump(-1, ' ', false, Json::error_handler_t::replace)))
        return err;
    return out.value().commit();
}

std::size_t DigestCache::size() const {
    std::lock_guard lock(mutex_);
    return known_.size();
}

}  // namespace launcher
