#include "core/sync/entry_attempt.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/hex.h"
#include "core/delta/old_version_reuse.h"
#include "core/download/signed_download.h"
#include "core/failure/failure.h"
#include "core/net/endpoints.h"
#include "core/net/transfer_watch.h"
#include "core/sync/digest_cache.h"
#include "core/sync/origins.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "platform/output.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

EntryOutcome failedWith(Error err) {
    return EntryOutcome{.kind = EntryOutcome::Failed, .error = std::move(err)};
}

// The folder that holds the file, made; the error, after printing it, when it cannot be.
Status makeParentFolder(const SyncTask& task) {
    fs::path folder = task.target.parent_path();
    if (folder.empty()) return Status::Ok();
    Status err = createFolders(folder);
    if (!err.ok()) printLine(log_line::folderFailed(task.fullPath, err.error().text()));
    return err;
}

void reportDownloadFailure(const SyncTask& task, const Error& err) {
    if (decide(err).playersOwn) return;  // it goes on once the player does
    printLine(log_line::downloadFailed(task.key, err.text()));
}

// The room a download takes on the disk until it ends.
class RoomTaken {
public:
    RoomTaken(DiskRoom& room, std::uint64_t bytes) : room_(room), bytes_(bytes) {}
    ~RoomTaken() { room_.give(bytes_); }
    RoomTaken(const RoomTaken&) = delete;
    RoomTaken& operator=(const RoomTaken&) = delete;

private:
    DiskRoom& room_;
    std::uint64_t bytes_;
};

// A download that cannot fit, beside the others under way, is not started: it would fill
// the disk and fail anyway. The bytes it will write, when it may start.
Result<std::uint64_t> takeRoom(const SyncTask& task, SyncRun& run) {
    DiskRoom& room = run.room;
    std::uint64_t need = task.bytesToFetch();
    if (need == 0) return std::uint64_t{0};
    Result<std::uint64_t> free = run.choices.freeSpace(
        task.target.parent_path().empty() ? fs::path(".") : task.target.parent_path());
    if (!free.ok()) {
        // Not known: the writes will tell. Said once, as a full disk then fails late.
        if (room.firstUnknown()) printLine(log_line::freeSpaceUnknown(free.error().text()));
        return std::uint64_t{0};
    }
    std::uint64_t missing = room.take(need, free.value());
    if (missing == 0) return need;
    return Error(ErrorCode::DiskFull, error_text::diskShort(task.fullPath, missing));
}

// A partial file of exactly the listed size (a cut install, a file fetched ahead): the
// download checks it and puts it in place with no request, so no patch is asked for.
bool holdsListedSize(const fs::path& partial, const SyncTask& task) {
    Result<FileInfo> info = nameInfo(partial);
    return task.size && info.ok() && info.value().regular && info.value().size == *task.size;
}

// The cache learns the digest of a file the sync verified and installed.
void rememberInstalled(const SyncTask& task, SyncRun& run) {
    if (run.choices.cache != nullptr)
        run.choices.cache->recordWritten(task.fullPath, task.target, task.digest);
}

// A verified file whose place another program holds: tried again while the others go on.
void installLater(const SyncTask& task, SyncRun& run, PendingInstall pending,
                  std::function<void(Status)> placed) {
    auto install = std::make_shared<PendingInstall>(std::move(pending));
    run.retries.add({.attempt = [install] { return install->tryOnce(); },
                     .giveUp = [install] { install->giveUp(); },
                     .done =
                         [&task, &run, placed = std::move(placed)](const Status& err) {
                             if (!err.ok()) {
                                 Error failed = Error::wrap(error_text::createFailed(task.fullPath),
                                                            err.error());
                                 reportDownloadFailure(task, failed);
                                 placed(failed);
                                 return;
                             }
                             rememberInstalled(task, run);
                             placed(Status::Ok());
                         }});
}

using Clock = Origins::Clock;

// A request's watch: its pace (below), and the run's stop, which ends the transfer within
// about a second, its partial file kept, so that what stops a run never waits for a large
// file to finish.
class RunWatch final : public TransferWatch {
public:
    RunWatch(PaceWatch pace, std::stop_token stop)
        : pace_(std::move(pace)), stop_(std::move(stop)) {}
    void begin() override { pace_.begin(); }
    std::optional<Error> check(Clock::time_point now, bool answered,
                               std::uint64_t bodyBytes) override {
        if (stop_.stop_requested()) return Error(ErrorCode::Paused, error_text::syncStopped());
        return pace_.check(now, answered, bodyBytes);
    }

private:
    PaceWatch pace_;
    std::stop_token stop_;
};

// The watch over a request to `origins[i]`: where a later origin could take it over, it
// is given up after the settings' wait for an answer, or when it goes far slower than
// another origin does; the last origin is waited for as long as the stall limit says.
RunWatch watchFor(const SyncRun& run, const std::vector<Origin>& origins, std::size_t i,
                  const std::stop_token& stop) {
    const ServerSettings& settings = run.client.settings();
    if (i + 1 == origins.size())
        return RunWatch(PaceWatch(std::chrono::milliseconds(0), settings.paceWindow), stop);
    return RunWatch(PaceWatch(settings.answerWithin, settings.paceWindow,
                              [&run, origin = origins[i]] { return run.origins.floorFor(origin); }),
                    stop);
}

// The origin's part in a failure: one that is out of reach, silent or failing rests.
void noteFailure(SyncRun& run, const Origin& origin, const Decision& decision) {
    if (decision.stopsEveryDownload) run.origins.failed(origin);
}

// A body of `bytes` came from `origin` since `since`: it serves, at that pace.
void noteServed(SyncRun& run, const Origin& origin, std::uint64_t bytes, Clock::time_point since) {
    double seconds = std::max(1.0, std::chrono::duration<double>(Clock::now() - since).count());
    run.origins.served(origin, static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds));
}

// Where `origin` serves the task's file: by digest where the run asks so (every release's
// bytes at one address, which caches keep), else by key.
std::string fileAddress(const SyncRun& run, const Origin& origin, const SyncTask& task) {
    if (run.choices.sources.byDigest && isDigestText(task.digest))
        return origin.address() + kFilesPath + task.digest;
    return downloadUrl(origin.address(), task.key, task.downloadPath);
}

// What came of a patch over the origins.
struct Patched {
    // The partial file for the download to install or go on with (the whole file's rest
    // when the patch was not built).
    std::optional<HandedPartial> built;
    // A cause that passes kept every origin from giving the index or the blocks: the
    // attempt waits for it, as a download does, keeping what was built.
    std::optional<Error> waitFor;
};

// The patch phase: the new version built from the old one, when the server offers a block
// index and an old version is there. An origin that cannot give its part hands the patch
// on to the next, keeping the blocks built; a cause that passes is waited for, as a
// download waits. The whole file is fetched only when no origin can give a usable index,
// or the player's side stops it (no block of the old version to reuse): it costs far more.
Patched patchFromOrigins(const SyncTask& task, SyncRun& run, const std::vector<Origin>& origins,
                         const fs::path& partial, const std::stop_token& stop) {
    std::optional<Error> passing;
    DeltaOutcome outcome;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        RunWatch watch = watchFor(run, origins, i, stop);
        DeltaRequest delta{.indexUrl = origins[i].address() + *task.blocks,
                           .fileUrl = fileAddress(run, origins[i], task),
                           .sign = !run.origins.isCache(origins[i]),
                           .target = task.oldVersion.value_or(task.target),
                           .partial = partial,
                           .digest = task.digest,
                           .listedSize = task.size,
                           .counter = &run.downloaded,
                           .watch = &watch,
                           .index = run.patches.index(task.digest)};
        outcome = buildFromOldVersion(run.client, delta);
        if (!outcome.whyNot) {
            run.patches.built(task.digest);
            return {std::move(outcome.partial), std::nullopt};
        }
        if (outcome.index) run.patches.keepIndex(task.digest, outcome.index);
        const Error& why = *outcome.whyNot;
        if (outcome.stage == DeltaOutcome::Stage::Local) break;
        Decision decision = decide(why);
        noteFailure(run, origins[i], decision);
        if (!decision.anotherOriginMayServe) {
            if (decision.passes) return {std::nullopt, why};  // the disk, as a download would
            break;
        }
        if (decision.passes) passing = why;
        if (i + 1 == origins.size()) break;
        outcome.partial.reset();  // claimed again by the next try
        printLine(log_line::patchGoesOn(task.key, origins[i].address(), why.text(),
                                        origins[i + 1].address()));
    }
    // A cause that passes is waited for, but not for ever: the whole file may well come
    // (an index that fails while the files are served).
    if (passing && !run.patches.failedAgain(task.digest)) return {std::nullopt, passing};
    run.patches.wholeFromNowOn(task.digest);
    // Said once, as the whole file then costs far more than the patch would have.
    printLine(log_line::patchFailed(task.key, outcome.whyNot->text()));
    return {std::move(outcome.partial), std::nullopt};
}

// The download phase: the file (or its rest) from the origins in turn; one that cannot
// serve it for a cause it may have alone hands it on to the next, which continues the
// partial file.
DownloadOutcome downloadFromOrigins(const SyncTask& task, SyncRun& run,
                                    const std::vector<Origin>& origins, DownloadOptions options,
                                    std::optional<HandedPartial> built,
                                    const std::stop_token& stop) {
    DownloadOutcome got;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        RunWatch watch = watchFor(run, origins, i, stop);
        options.watch = &watch;
        options.sign = !run.origins.isCache(origins[i]);
        std::uint64_t held = task.bytesHeld();
        Clock::time_point began = Clock::now();
        // The patch's partial file goes to the first try only.
        got = downloadFile(run.client, fileAddress(run, origins[i], task), task.fullPath, options,
                           std::exchange(built, std::nullopt));
        if (got.kind != DownloadOutcome::Failed) {
            if (task.size && *task.size > held)
                noteServed(run, origins[i], *task.size - held, began);
            break;
        }
        Decision decision = decide(*got.error);
        noteFailure(run, origins[i], decision);
        if (i + 1 == origins.size() || !decision.anotherOriginMayServe) break;
        // The partial file stays (a digest mismatch removed it): the next origin goes on
        // from where this one stopped.
        printLine(log_line::downloadGoesOn(task.key, origins[i].address(), got.error->text(),
                                           origins[i + 1].address()));
    }
    return got;
}

// Fetches a file that is not in line: only what changed when an old version is there and
// the server offers a block index, else the whole file (continuing a partial file).
EntryOutcome fetch(const SyncTask& task, SyncRun& run, const FileInfo& seen,
                   std::function<void(Status)> placed, const std::stop_token& stop) {
    if (Status err = makeParentFolder(task); !err.ok()) return failedWith(err.error());
    const std::optional<fs::path> partial = task.partial();
    Result<std::uint64_t> room = takeRoom(task, run);
    if (!room.ok()) {
        reportDownloadFailure(task, room.error());
        return failedWith(room.error());
    }
    RoomTaken taken(run.room, room.value());
    const std::vector<Origin> origins = run.origins.forDownload();
    std::optional<HandedPartial> built;
    const FileInfo old = task.oldVersion ? nameInfo(*task.oldVersion).valueOr(FileInfo{}) : seen;
    if (task.blocks && partial && old.regular && old.size > 0 && !holdsListedSize(*partial, task) &&
        !run.patches.wholeOnly(task.digest)) {
        Patched patched = patchFromOrigins(task, run, origins, *partial, stop);
        if (patched.waitFor) {
            reportDownloadFailure(task, *patched.waitFor);
            return failedWith(*patched.waitFor);
        }
        built = std::move(patched.built);
    }
    DownloadOptions options{
        .expectedDigest = task.digest,
        .counter = &run.downloaded,
        .install = {.mode = isTheGame(task) ? std::optional<unsigned>(0755) : std::nullopt},
        .partialFile = partial,
        .expectedSize = task.size,
        .destSeen = seen,
        .handBackWhenBusy = true};
    const bool patched = built.has_value();
    DownloadOutcome got = downloadFromOrigins(task, run, origins, options, std::move(built), stop);
    if (got.kind == DownloadOutcome::Handed) {
        installLater(task, run, std::move(*got.handed), std::move(placed));
        return EntryOutcome{.kind = EntryOutcome::Placing};
    }
    if (got.kind == DownloadOutcome::Failed) {
        // A patch built from a wrong index or wrong ranges is not built so again.
        if (patched && got.error->code() == ErrorCode::DigestMismatch)
            run.patches.wholeFromNowOn(task.digest);
        reportDownloadFailure(task, *got.error);
        return failedWith(*got.error);
    }
    rememberInstalled(task, run);
    return EntryOutcome{.kind = EntryOutcome::InLine, .fetched = true};
}

}  // namespace

std::optional<FileInfo> checkEntry(const SyncTask& task, SyncRun& run) {
    if (!task.inside) return FileInfo{};  // never read: given up at its attempt
    std::optional<FileInfo> known =
        run.choices.facts ? run.choices.facts->take(task.target) : std::nullopt;
    // The player's once it is there, whatever it holds now.
    if (task.playerOwned) {
        FileInfo there = known ? *known : nameInfo(task.target).valueOr(FileInfo{});
        if (there.regular) return std::nullopt;
    }
    if (fileHasDigest(task.fullPath, task.digest, run.choices.cache, known)) {
        // Of no more use; the folder read says whether there is one.
        std::optional<fs::path> partial = task.partial();
        if (partial && (!run.choices.facts || run.choices.facts->hasWorkFile(*partial)))
            discardUnusedWorkFile(*partial);
        return std::nullopt;
    }
    // Taken before the download (and only for a file out of line, as it may open the
    // file): should another launcher install the file meanwhile, the download sees the
    // change and does not fetch it again.
    return nameInfo(task.target).valueOr(FileInfo{});
}

EntryOutcome attemptEntry(const SyncTask& task, SyncRun& run, std::function<void(Status)> placed,
                          const std::function<void()>& fetching, std::optional<FileInfo> checked,
                          const std::stop_token& stop) {
    if (!checked) {
        checked = checkEntry(task, run);
        if (!checked) return EntryOutcome{};
        if (fetching) fetching();
    }
    if (!task.inside) {
        // A key that names no file the launcher may hold: never requested, read or
        // written, and given up at once (a try again would meet the same key).
        Error refused(ErrorCode::Unsafe,
                      error_text::keyRefused(task.refusal.value_or(KeyRefusal::LeavesTheFolder)));
        reportDownloadFailure(task, refused);
        return failedWith(refused);
    }
    if (Status unsafe = run.folders.check(task.fullPath); !unsafe.ok()) {
        reportDownloadFailure(task, unsafe.error());
        return failedWith(unsafe.error());
    }
    if (task.impossibleSize) {
        Error wrong(ErrorCode::TooLarge, error_text::impossibleSize(*task.impossibleSize));
        reportDownloadFailure(task, wrong);
        return failedWith(wrong);
    }
    return fetch(task, run, *checked, std::move(placed), stop);
}

}  // namespace launcher
