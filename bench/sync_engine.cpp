// The launcher's sync engine without a window, for the benchmarks (scripts/bench):
//   sync_engine verify LIST.json [CACHE]   every listed file under ./WoWClient is checked as
//                                          a start checks it (each folder read once), with a
//                                          digest cache file when one is named
//   sync_engine download BASE_URL CA.pem   as the launcher starts: the version record, then
//                                          the server's list synced into ./WoWClient; prints
//                                          the bytes received. With SYNC_ENGINE_RELEASE_KEY
//                                          (a PEM file), as a player's build starts: the
//                                          signed release, the list it names, its mirrors and
//                                          caches, the files by digest
//   sync_engine judge ENVELOPE KEY N       the release in ENVELOPE judged N times against
//                                          KEY (a PEM file); prints the time of one
//   sync_engine preload BASE_URL CA.pem    the announced next version fetched ahead beside
//                                          ./WoWClient; prints the bytes received
//   sync_engine switch BASE_URL CA.pem     as download, after a pre-load: what was held is
//                                          put in place first
//   sync_engine single URL CA.pem DEST     one signed download
//   sync_engine list ROOT                  prints the file list of ROOT as the server's JSON
//   sync_engine scan NEW OLD               the block index of NEW (not timed), then the scan
//                                          of OLD for its blocks: prints MB/s of the scan
// Prints the wall time in seconds; the caller measures peak memory. With
// SYNC_ENGINE_SPEED_LIMIT_KB every transfer is held to that cap, as the player's is.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/crypto/file_digest.h"
#include "core/delta/block_match.h"
#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "core/release/release_trust.h"
#include "core/startup/released_records.h"
#include "core/sync/digest_cache.h"
#include "core/sync/entry_attempt.h"
#include "core/sync/held_files.h"
#include "core/sync/preload.h"
#include "core/sync/sync_entries.h"
#include "platform/file.h"
#include "platform/launcher_files.h"

using namespace launcher;

namespace {

class CountingView : public SyncView, public PreloadView {
public:
    void setProgress(double value, std::string) override { last = value; }
    void setSpeedText(std::string) override {}
    // A bench run that comes to wait for the player (a file given up) ends, as failed;
    // trouble that passes by itself (an origin resting) is waited out, as a player would.
    void setStatus(std::string, std::function<void()> retry) override {
        if (retry) trouble.request_stop();
    }
    void finishSync() override {}
    void setPreloadText(std::string, bool) override {}
    double last = 0;
    std::stop_source trouble;
};

std::string readText(const char* path) {
    return readSmallFile(path).valueOr("");
}

HttpClient client(const std::string& baseUrl, const char* caFile) {
    // The release waits; the key the bench's servers share.
    ServerSettings settings{.baseUrl = baseUrl, .signingKey = SYNC_ENGINE_SIGNING_KEY};
    if (caFile != nullptr) settings.extraCaPem = readText(caFile);
    return HttpClient(settings);
}

// The player's cap, as launcher.ini gives it, for the cap's benchmark.
void capAsAsked(const HttpClient& http) {
    if (const char* kb = std::getenv("SYNC_ENGINE_SPEED_LIMIT_KB"))
        http.controls().setSpeedLimit(std::strtoull(kb, nullptr, 10) * 1024);
}

int run(int argc, char** argv) {
    const ClientInstall install = ClientInstall::besideLauncher();  // as a start beside it
    std::string mode = argc > 1 ? argv[1] : "";
    CountingView view;
    ByteCounter downloaded{0};
    if (mode == "verify" && (argc == 3 || argc == 4)) {
        Result<FileList> list = readFileList(readText(argv[2]));
        if (!list.ok() || !list.value().Files) return 1;
        HttpClient offline = client("https://127.0.0.1:9", nullptr);
        DigestCache cache(SYNC_ENGINE_VERSION);
        if (argc == 4) cache.load(argv[3]);
        ClientFacts facts(kClientFolderName);  // as a start reads the client
        SyncRun run(offline, view, downloaded,
                    {.install = install, .cache = argc == 4 ? &cache : nullptr, .facts = &facts});
        syncEntries(tasksFor(list.value(), install), run, view.trouble.get_token());
        if (argc == 4 && !cache.save(argv[3]).ok()) return 1;
        return view.last == 1.0 ? 0 : 1;
    }
    if (mode == "preload" && argc == 4) {
        HttpClient http = client(argv[2], argv[3]);
        Result<FileList> current = getFileList(http);
        if (!current.ok()) return 1;
        PreloadOutcome ahead = preloadNextVersion(http, install, current.value(), {}, view, {});
        std::printf("%llu bytes received\n", static_cast<unsigned long long>(ahead.received));
        return ahead.end == PreloadEnd::Held ? 0 : 1;
    }
    const char* releaseKey = std::getenv("SYNC_ENGINE_RELEASE_KEY");
    if (mode == "download" && argc == 4 && releaseKey != nullptr && *releaseKey != '\0') {
        HttpClient http = client(argv[2], argv[3]);
        capAsAsked(http);
        LauncherBuild build{SYNC_ENGINE_VERSION};
        build.releaseKey = readText(releaseKey);
        Result<ReleasedRecords> taken =
            askForRelease(http, build, "sync_engine.release", view, view.trouble.get_token());
        if (!taken.ok()) {
            std::cerr << taken.error().text() << "\n";
            return 1;
        }
        const Release& release = taken.value().release;
        SyncRun run(
            http, view, downloaded,
            {.install = install,
             .sources = {.mirrors = release.mirrors, .caches = release.caches, .byDigest = true}});
        syncEntries(tasksFor(taken.value().list, install), run, view.trouble.get_token());
        std::printf("%lld bytes received\n", static_cast<long long>(downloaded.load()));
        return view.last == 1.0 ? 0 : 1;
    }
    if (mode == "judge" && argc == 5) {
        std::string envelope = readText(argv[2]), key = readText(argv[3]);
        int times = std::atoi(argv[4]);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i)
            if (!judgeRelease(envelope, {}, key, 0).ok()) return 1;
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f ms a release\n", took.count() / std::max(times, 1));
        return 0;
    }
    if ((mode == "download" || mode == "switch") && argc == 4) {
        HttpClient http = client(argv[2], argv[3]);
        capAsAsked(http);
        // Both records at once, as the launcher asks for them.
        std::future<Result<FileList>> asked =
            std::async(std::launch::async, [&http] { return getFileList(http); });
        Result<LauncherVersion> version = getLauncherVersion(http);
        Result<FileList> list = asked.get();
        if (!list.ok() || !list.value().Files) return 1;
        std::vector<SyncTask> tasks = tasksFor(list.value(), install);
        std::optional<ClientFacts> facts;
        if (mode == "switch") {  // as a start after a pre-load
            facts.emplace(kClientFolderName);
            adoptHeldFiles(tasks, *facts);
        }
        SyncRun run(http, view, downloaded,
                    {.install = install,
                     .sources = {.mirrors = version.ok() ? version.value().Mirrors
                                                         : std::vector<std::string>{}},
                     .facts = facts ? &*facts : nullptr});
        syncEntries(tasks, run, view.trouble.get_token());
        std::printf("%lld bytes received\n", static_cast<long long>(downloaded.load()));
        return view.last == 1.0 ? 0 : 1;
    }
    if (mode == "single" && argc == 5) {
        HttpClient http = client("", argv[3]);
        Status err = downloadAndInstall(http, argv[2], argv[4]);
        if (!err.ok()) std::cerr << err.error().text() << "\n";
        return err.ok() ? 0 : 1;
    }
    if (mode == "scan" && argc == 4) {
        Result<File> fresh = File::openRead(argv[2]);
        Result<File> old = File::openRead(argv[3]);
        if (!fresh.ok() || !old.ok()) return 1;
        Result<BlockIndex> index = makeBlockIndex(fresh.value());
        Result<FileInfo> oldInfo = old.value().info();
        if (!index.ok() || !oldInfo.ok()) return 1;
        auto start = std::chrono::steady_clock::now();
        auto found = findBlocks(index.value(), old.value());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!found.ok()) return 1;
        std::size_t reused = 0;
        for (const auto& at : found.value()) reused += at.has_value();
        std::printf("%.0f MB/s, %zu of %zu blocks found\n",
                    static_cast<double>(oldInfo.value().size) / 1e6 / took.count(), reused,
                    found.value().size());
        return 0;
    }
    if (mode == "list" && argc == 3) {
        // As the server lists them: digests and sizes.
        nlohmann::json files = nlohmann::json::object();
        nlohmann::json sizes = nlohmann::json::object();
        std::filesystem::path root = argv[2];
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            std::string key = e.path().lexically_relative(root).generic_string();
            files[key] = digestOfPath(e.path()).valueOr("");
            sizes[key] = e.file_size();
        }
        std::cout << nlohmann::json{{"files", files}, {"sizes", sizes}}.dump() << "\n";
        return 0;
    }
    std::cerr
        << "usage: sync_engine verify LIST [CACHE] | download BASE_URL CA | single URL CA DEST | "
           "list ROOT | scan NEW OLD | judge ENVELOPE KEY N\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    int status = run(argc, argv);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return status;
}
