#include "core/sync/held_files.h"

#include <map>
#include <set>
#include <string>

#include "core/download/signed_download.h"
#include "core/sync/client_facts.h"
#include "core/sync/digest_cache.h"
#include "core/sync/sync_task.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWhole = ".next";
constexpr std::string_view kUnderWay = ".next.part";

// The name without its held suffix; empty when it has none.
std::string_view stem(std::string_view name) {
    if (name.ends_with(kUnderWay)) return name.substr(0, name.size() - kUnderWay.size());
    if (name.ends_with(kWhole)) return name.substr(0, name.size() - kWhole.size());
    return {};
}

}  // namespace

std::optional<fs::path> heldFilePath(const fs::path& target, std::string_view digest) {
    std::optional<fs::path> partial = partialFilePath(target, digest);
    if (partial) partial->replace_extension(utf8Path(std::string(kWhole)));
    return partial;
}

std::optional<fs::path> heldPartPath(const fs::path& target, std::string_view digest) {
    std::optional<fs::path> held = heldFilePath(target, digest);
    if (held) *held += utf8Path(".part");
    return held;
}

bool isHeldFileName(std::string_view name) {
    std::string_view rest = stem(name);
    return !rest.empty() && isWorkFileName(std::string(rest) + ".part", kPartialTagLength);
}

bool isWholeHeldFile(const fs::path& held) {
    return pathText(held.filename()).ends_with(kWhole);
}

fs::path partialOfHeld(const fs::path& held) {
    std::string name = pathText(held.filename());
    return held.parent_path() / utf8Path(std::string(stem(name)) + ".part");
}

std::size_t adoptHeldFiles(const std::vector<SyncTask>& tasks, ClientFacts& facts,
                           DigestCache* verified) {
    if (facts.heldFiles().empty()) return 0;  // as on every start without a pre-load
    std::map<std::string, const SyncTask*> listed;
    for (const SyncTask& task : tasks) {
        if (std::optional<fs::path> partial = task.partial())
            listed.emplace(ClientFacts::keyOf(*partial), &task);
    }
    std::size_t whole = 0;
    for (const fs::path& held : facts.heldFiles()) {
        fs::path partial = partialOfHeld(held);
        auto task = listed.find(ClientFacts::keyOf(partial));
        if (task == listed.end()) continue;
        const bool complete = isWholeHeldFile(held);
        // A whole one counts only with its digest: one planted, emptied or cut is no
        // pre-load, and goes.
        if (complete && !checkFileHash(pathText(held), task->second->digest, verified).matches) {
            discardUnusedWorkFile(held);
            continue;
        }
        // A partial file holds at most what the held one under way holds: keep the one a
        // download works on; a whole verified one is worth more than either.
        if (!complete && facts.hasWorkFile(partial)) continue;
        if (!replaceFile(held, partial).ok()) continue;  // fetched as without it
        facts.noteWorkFile(partial);
        if (complete) ++whole;
    }
    return whole;
}

}  // namespace launcher
