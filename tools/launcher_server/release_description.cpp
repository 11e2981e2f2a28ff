/*
 * Keeps what the operator said about a release in a JSON file and folds the command's options into
 * it. A caller reads the description, applies the options and writes the result back, so an option
 * given once holds for later releases until changed. applyOptions touches no file, which lets a
 * caller check the result before keeping it.
 */
#include "release_description.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "server_options.h"

namespace launcher::server {

namespace {

using Json = nlohmann::json;

// Keeps the existing order and also skips repeats within `added` itself.
void addOnce(std::vector<std::string>& list, const std::vector<std::string>& added) {
    for (const std::string& url : added)
        if (std::find(list.begin(), list.end(), url) == list.end()) list.push_back(url);
}

void drop(std::vector<std::string>& list, const std::vector<std::string>& dropped) {
    std::erase_if(list, [&](const std::string& url) {
        return std::find(dropped.begin(), dropped.end(), url) != dropped.end();
    });
}

}  // namespace

Result<ReleaseDescription> readDescription(const std::filesystem::path& file) {
    ReleaseDescription d;
    d.version = builtLauncherVersion();
    std::error_code ec;
    // No file yet is the normal first run and gives the defaults with this tree's version; a file
    // that is there but malformed is an error.
    if (!std::filesystem::exists(file, ec)) return d;
    Result<std::string> text = readSmallFile(file);
    if (!text.ok()) return Error::wrap("the release description " + file.string(), text.error());
    // With false, a syntax error gives a discarded value and no exception; the try below is for
    // wrong types, such as "mirrors" holding a number.
    Json j = Json::parse(text.value(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Error("the release description " + file.string() + " is not JSON");
    try {
        d.version = j.value("version", d.version);
        d.buildUrl = j.value("build_url", "");
        d.buildFile = j.value("build_file", "");
        d.buildSha256 = j.value("build_sha256", "");
        d.mirrors = j.value("mirrors", std::vector<std::string>{});
        d.caches = j.value("caches", std::vector<std::string>{});
        d.expiresDays = j.value("expires_days", kDefaultExpiresDays);
        d.announces = j.value("announces", "");
        d.playerOwned = j.value("player_owned", std::vector<std::string>{});
    } catch (const std::exception& e) {
        return Error("the release description " + file.string() + ": " + e.what());
    }
    return d;
}

Status writeDescription(const std::filesystem::path& file, const ReleaseDescription& d) {
    // These keys must match the ones readDescription looks up: a misspelt one would silently read
    // back as its default.
    Json j = {{"version", d.version},          {"build_url", d.buildUrl},
              {"build_file", d.buildFile},     {"build_sha256", d.buildSha256},
              {"mirrors", d.mirrors},          {"caches", d.caches},
              {"expires_days", d.expiresDays}, {"announces", d.announces},
              {"player_owned", d.playerOwned}};
    Result<AtomicFile> out = AtomicFile::create(file, {.mode = 0644});
    if (!out.ok()) return out.error();
    if (Status err = out.value().write(j.dump(2) + "\n"); !err.ok()) return err;
    return out.value().commit();
}

ReleaseDescription applyOptions(ReleaseDescription base, const ServerOptions& o) {
    // Another version with no build named: the build of the one before is not its build.
    if (!o.version.empty() && o.version != base.version && o.buildUrl.empty()) {
        base.buildUrl.clear();
        base.buildFile.clear();
        base.buildSha256.clear();
    }
    if (!o.version.empty()) base.version = o.version;
    // A new URL resets the file and digest too, even to empty, so withBuildDigest cannot fall back
    // on the digest of the build before.
    if (!o.buildUrl.empty()) {
        base.buildUrl = o.buildUrl;
        base.buildFile = o.buildFile.string();
        base.buildSha256.clear();
    }
    // Adding comes before dropping, so an entry given to both options ends up dropped; the same
    // holds for caches and playerOwned.
    addOnce(base.mirrors, o.mirrors);
    drop(base.mirrors, o.dropMirrors);
    addOnce(base.caches, o.caches);
    drop(base.caches, o.dropCaches);
    addOnce(base.playerOwned, o.playerOwned);
    drop(base.playerOwned, o.dropPlayerOwned);
    if (o.expiresDays) base.expiresDays = *o.expiresDays;
    return base;
}

}  // namespace launcher::server
