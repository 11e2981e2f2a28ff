#include "core/sync/client_sync.h"

#include <thread>

#include "core/sync/digest.h"
#include "core/sync/digest_cache.h"
#include "core/sync/embedded_game.h"
#include "core/sync/file_sync.h"
#include "core/sync/speed_meter.h"
#include "platform/launcher_files.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

void repairGameExecutable(std::span<const unsigned char> gameExe, DigestCache& cache,
                          ClientFacts& facts) {
    std::string digest = calculateSHA256(gameExe);
    DigestCheck check =
        checkFileHash(kGameExecutable, digest, &cache, facts.take(utf8Path(kGameExecutable)));
    if (!check.readError.ok()) printLine("Ошибка копирования: " + check.readError.error().text());
    if (check.matches) return;
    printLine("Wow.exe отсутствует или поврежден, извлекаем...");
    // A failure leaves no trace here: the file is checked and written again at the next start.
    if (!extractWowExe(gameExe).ok()) return;
    Result<FileInfo> written = nameInfo(kGameExecutable);
    if (written.ok() && written.value().regular)
        cache.record(kGameExecutable, written.value(), digest);
}

}  // namespace

void syncClient(const HttpClient& client, const Result<FileList>& list, const std::string& version,
                std::span<const unsigned char> gameExe, bool verifyAll, SyncView& view,
                const std::stop_token& stop) {
    DigestCache cache(version);
    if (!verifyAll) cache.load(kDigestCacheFile);
    // Each folder read once: on an unchanged client nothing else is asked of the disk.
    ClientFacts facts(kClientFolderName);
    repairGameExecutable(gameExe, cache, facts);
    // No list: nothing to check.
    std::vector<SyncTask> tasks = syncTasks(list.ok() ? list.value() : FileList{});
    view.setProgress(0, "");

    ByteCounter downloaded{0};
    OneShotEvent doneSpeed;
    std::thread meter([&] { speedMeter(view, downloaded, doneSpeed); });
    removeStaleWorkFiles(tasks, facts);
    SyncRun run{client, view, downloaded, &cache};
    run.facts = &facts;
    run.onWaitingForPlayer = [&cache] { (void)cache.save(kDigestCacheFile); };
    bool whole = syncFiles(tasks, run, stop);
    doneSpeed.set();
    meter.join();
    // Play only on a whole client.
    if (whole) view.finishSync();
    (void)cache.save(kDigestCacheFile);  // without it the next start reads every file again
    // Files changed in the last two seconds were left out: a short first sync is all of
    // them. The launcher stays open while the player plays, so it saves again once they
    // are old enough (sooner, leaving them out, when it closes).
    // (A clock far behind the files' times never lets them in: no wait then.)
    auto unsettled = cache.settledAt() - DigestCache::Clock::now();
    if (unsettled > DigestCache::Clock::duration::zero() &&
        unsettled <= DigestCache::kRacyWindow + std::chrono::seconds(1)) {
        sleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(unsettled), stop);
        (void)cache.save(kDigestCacheFile);
    }
}

}  // namespace launcher
