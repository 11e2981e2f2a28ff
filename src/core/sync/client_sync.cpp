#include "core/sync/client_sync.h"

#include <thread>

#include "core/crypto/sha256.h"
#include "core/sync/digest_cache.h"
#include "core/sync/embedded_game.h"
#include "core/sync/held_files.h"
#include "core/sync/retired_files.h"
#include "core/sync/speed_meter.h"
#include "core/sync/sync_entries.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/mutex.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

void repairGameExecutable(const ClientInstall& install, std::span<const unsigned char> gameExe,
                          DigestCache& cache, ClientFacts& facts) {
    std::string digest = digestOfBytes(gameExe);
    const std::string game = install.gamePath();
    fs::path onDisk = utf8Path(game);
    if (fileHasDigest(game, digest, &cache, facts.take(onDisk))) return;
    printLine(log_line::gameRestoring());
    // A failure leaves no trace here: the file is checked and written again at the next start.
    if (extractWowExe(install, gameExe).ok()) cache.recordWritten(game, onDisk, digest);
}

// What this launcher installed, kept across starts: the files a later list may retire.
class InstallRecord {
public:
    explicit InstallRecord(ClientInstall install)
        : install_(std::move(install)),
          files_(loadInstalledFiles(kInstalledFilesFile, kListedFilesFile)) {}

    // Files it installed that `tasks` no longer name leave the client. An empty list is
    // never a release (a server that lost its files, a broken export): nothing goes then.
    void retireUnlisted(const std::vector<SyncTask>& tasks, DigestCache& cache) {
        if (tasks.empty()) return;
        MutexLock lock(mutex_);
        files_ = retireFiles(install_, files_, tasks, &cache);
        (void)saveInstalledFiles(kInstalledFilesFile, files_);
    }
    void installed(const SyncTask& task) {
        if (task.playerOwned || task.relative.empty()) return;  // the player's, or no file
        MutexLock lock(mutex_);
        files_[task.relative] = task.digest;
    }
    void save() {
        MutexLock lock(mutex_);
        (void)saveInstalledFiles(kInstalledFilesFile, files_);
    }

private:
    const ClientInstall install_;
    Mutex mutex_;
    InstalledFiles files_ GUARDED_BY(mutex_);
};

}  // namespace

bool syncClient(const HttpClient& client, const Result<FileList>& list, const std::string& version,
                std::span<const unsigned char> gameExe, const ClientSyncOptions& options,
                SyncView& view, const std::stop_token& stop) {
    DigestCache cache(version);
    if (!options.verifyAll) cache.load(kDigestCacheFile, options.now());
    // Each folder read once: on an unchanged client nothing else is asked of the disk.
    ClientFacts facts(options.install.folderPath());
    // No list: nothing to check.
    std::vector<SyncTask> tasks = tasksFor(list.ok() ? list.value() : FileList{}, options.install);
    if (!namesTheGame(tasks)) repairGameExecutable(options.install, gameExe, cache, facts);
    view.setProgress(0, "");

    ByteCounter downloaded{0};
    OneShotEvent doneSpeed;
    // At the switch: what the launcher fetched ahead is checked and put in place.
    DigestCache heldDigests(version);
    if (!options.verifyAll) heldDigests.load(kHeldDigestsFile, options.now());
    if (std::size_t held = adoptHeldFiles(tasks, facts, &heldDigests); held > 0)
        printLine(log_line::heldAdopted(held));
    removeStaleWorkFiles(tasks, facts);
    // Before the list is kept: a first record is the one before's.
    InstallRecord record(options.install);
    if (list.ok() && list.value().Files && !list.value().Files->empty())
        (void)saveListedFiles(kListedFilesFile, *list.value().Files);
    SyncRun run(client, view, downloaded,
                {.install = options.install,
                 .sources = options.sources,
                 .busyFile = options.busyFile,
                 .cache = &cache,
                 .facts = &facts,
                 .onWaitingForPlayer =
                     [&cache, &options] { (void)cache.save(kDigestCacheFile, options.now()); },
                 .afterCheck = [&record, &tasks, &cache] { record.retireUnlisted(tasks, cache); },
                 .onInstalled = [&record](const SyncTask& task) { record.installed(task); }});
    std::thread meter([&] {
        speedMeter(view, downloaded, doneSpeed, std::chrono::seconds(1), &run.waitingForPlayerOnly);
    });
    std::optional<SyncSummary> whole = syncEntries(tasks, run, stop);
    record.save();
    doneSpeed.set();
    meter.join();
    // A whole client waits for nothing: what the line said before it (a game not found)
    // is over. Then Play, only on a whole client.
    if (whole) {
        view.setStatus(options.sayWhatTheCheckFound
                           ? status_line::checked(whole->listed, whole->fetched)
                           : std::string(),
                       nullptr);
        view.finishSync();
    }
    // Without it the next start reads every file again. Files changed in the last two
    // seconds are left out (a short first sync is all of them), and kept once they settle.
    cache.saveAndAgainWhenSettled(kDigestCacheFile, options.now, stop);
    return whole.has_value();
}

bool clientWholeAsListed(const ClientInstall& install, const FileMap& files,
                         const std::string& version, std::span<const unsigned char> gameExe,
                         SyncView& view) {
    DigestCache cache(version);
    cache.load(kDigestCacheFile, DigestCache::Clock::now());
    ClientFacts facts(install.folderPath());
    if (!namesTheGame(files)) repairGameExecutable(install, gameExe, cache, facts);
    bool whole = true;
    for (const auto& [key, digest] : files) {
        std::string path = install.filePath(key);
        if (!install.holds(path) ||
            !fileHasDigest(path, digest, &cache, facts.take(utf8Path(path)))) {
            whole = false;
            break;
        }
    }
    (void)cache.save(kDigestCacheFile, DigestCache::Clock::now());
    view.setProgress(whole ? 1 : 0, "");
    return whole;
}

}  // namespace launcher
