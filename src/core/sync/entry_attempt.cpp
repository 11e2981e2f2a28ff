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

// What every step of one attempt shares: its file, the run, its stop, and what the file's
// last attempt came to, which the table's decision on a digest mismatch depends on.
struct Attempt {
    const SyncTask& task;
    SyncRun& run;
    std::stop_token stop;
    bool otherBytesBefore = false;

    // The table's decision on a failure of this attempt, asked once per failure.
    Decision judge(const Error& err) const { return decide(err, otherBytesBefore); }
};

// The attempt failed with `err`, as the table decided on it.
EntryOutcome failedWith(Error err, const Decision& decision) {
    return EntryOutcome{
        .kind = EntryOutcome::Failed, .error = std::move(err), .decision = decision};
}

// The same, said in the log unless the player's own doing (it goes on once the player does).
EntryOutcome reportFailed(const Attempt& a, Error err, std::optional<Decision> judged = {}) {
    Decision decision = judged ? *judged : a.judge(err);
    if (!decision.playersOwn) printLine(log_line::downloadFailed(a.task.key, err.text()));
    return failedWith(std::move(err), decision);
}

// The next attempt at the file judges by what this one came to.
void remember(const Attempt& a, const EntryOutcome& outcome) {
    if (outcome.kind == EntryOutcome::InLine)
        a.run.memory.attemptEnded(a.task.key, false);
    else if (outcome.kind == EntryOutcome::Failed && !outcome.decision.playersOwn)
        a.run.memory.attemptEnded(a.task.key, outcome.decision.otherBytes);
}

// The folder that holds the file, made; the error, after printing it, when it cannot be.
Status makeParentFolder(const SyncTask& task) {
    fs::path folder = task.target.parent_path();
    if (folder.empty()) return Status::Ok();
    Status err = createFolders(folder);
    if (!err.ok()) printLine(log_line::folderFailed(task.fullPath, err.error().text()));
    return err;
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
// `placed` hears what came of it, once.
void installLater(const Attempt& a, PendingInstall pending,
                  std::function<void(EntryOutcome)> placed) {
    auto install = std::make_shared<PendingInstall>(std::move(pending));
    // Called on the retries' thread, after the attempt has returned.
    Attempt later{a.task, a.run, std::stop_token{}, a.otherBytesBefore};
    a.run.retries.add(
        {.attempt = [install] { return install->tryOnce(); },
         .giveUp = [install] { install->giveUp(); },
         .done =
             [later, placed = std::move(placed)](const Status& err) {
                 EntryOutcome outcome{.kind = EntryOutcome::InLine, .fetched = true};
                 if (err.ok())
                     rememberInstalled(later.task, later.run);
                 else
                     outcome = reportFailed(
                         later,
                         Error::wrap(error_text::createFailed(later.task.fullPath), err.error()));
                 remember(later, outcome);
                 placed(std::move(outcome));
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

// What came of a walk over the origins: none failed when one served; else the last
// failure and the table's decision on it.
struct Walked {
    std::optional<Error> failure;
    bool playersSide = false;  // the failure came at the player's side: no decision on it
    Decision decision;
    // A failure that passes by itself where another origin might have served, and the
    // decision on it: one to wait for rather than take as the origins' last word.
    std::optional<Error> passing;
    Decision passingDecision;
};

// What one origin's try came to: served (no failure), or why not, and whether it stopped at
// the player's side, which no other origin changes.
struct OriginTry {
    std::optional<Error> failure;
    bool playersSide = false;
};

using GoesOnLine = std::string (*)(const std::string& key, const std::string& origin,
                                   const std::string& why, const std::string& next);

// The one walk of the origins, for the patch and the download alike: `tryAt(origin, watch)`
// at each in turn until one serves, or a failure that no other origin would change. Each
// failure is judged once, here: the registry learns of an origin out of reach, and the
// log says where the file goes on.
template <typename TryAt>
Walked walkOrigins(const Attempt& a, const std::vector<Origin>& origins, GoesOnLine goesOn,
                   TryAt tryAt) {
    Walked walked;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        RunWatch watch = watchFor(a.run, origins, i, a.stop);
        OriginTry tried = tryAt(origins[i], watch);
        walked.failure = std::move(tried.failure);
        walked.playersSide = tried.playersSide;
        if (!walked.failure || walked.playersSide) break;
        walked.decision = a.judge(*walked.failure);
        noteFailure(a.run, origins[i], walked.decision);
        if (!walked.decision.anotherOriginMayServe) break;
        if (walked.decision.passes) {
            walked.passing = walked.failure;
            walked.passingDecision = walked.decision;
        }
        if (i + 1 == origins.size()) break;
        printLine(goesOn(a.task.key, origins[i].address(), walked.failure->text(),
                         origins[i + 1].address()));
    }
    return walked;
}

// The patch phase: the new version built in the partial file from the old one, when the
// server offers a block index and an old version is there. An origin that cannot give its
// part hands the patch on to the next, keeping the blocks built; a cause that passes is
// waited for (the attempt ends failed), as a download waits. The whole file is fetched
// only when no origin can give a usable index, or the player's side stops it (no block of
// the old version to reuse): it costs far more.
std::optional<EntryOutcome> patchFromOrigins(const Attempt& a, const std::vector<Origin>& origins,
                                             const fs::path& partial, PartialClaim& claim) {
    const SyncTask& task = a.task;
    SyncRun& run = a.run;
    auto tryAt = [&](const Origin& origin, RunWatch& watch) {
        DeltaRequest delta{.indexUrl = origin.address() + *task.blocks,
                           .fileUrl = fileAddress(run, origin, task),
                           .sign = !run.origins.isCache(origin),
                           .target = task.oldVersion.value_or(task.target),
                           .partial = partial,
                           .digest = task.digest,
                           .listedSize = task.size,
                           .counter = &run.downloaded,
                           .watch = &watch,
                           .index = run.memory.index(task.digest)};
        DeltaOutcome outcome = buildFromOldVersion(run.client, delta, claim);
        if (!outcome.whyNot) return OriginTry{};
        if (outcome.index) run.memory.keepIndex(task.digest, outcome.index);
        return OriginTry{std::move(outcome.whyNot), outcome.stage == DeltaOutcome::Stage::Local};
    };
    Walked walked = walkOrigins(a, origins, log_line::patchGoesOn, tryAt);
    if (!walked.failure) {
        run.memory.built(task.digest);
        return std::nullopt;
    }
    // The disk, as a download would.
    const Decision& last = walked.decision;
    if (!walked.playersSide && last.passes && !last.anotherOriginMayServe)
        return reportFailed(a, *walked.failure, last);
    // A cause that passes is waited for, but not for ever: the whole file may well come
    // (an index that fails while the files are served).
    if (walked.passing && !run.memory.failedAgain(task.digest))
        return reportFailed(a, *walked.passing, walked.passingDecision);
    run.memory.wholeFromNowOn(task.digest);
    // Said once, as the whole file then costs far more than the patch would have.
    printLine(log_line::patchFailed(task.key, walked.failure->text()));
    return std::nullopt;
}

// The download phase: the file (or what the partial file lacks) from the origins in turn;
// one that cannot serve it for a cause it may have alone hands it on to the next, which
// continues the partial file. The outcome, and the table's decision on it when it failed.
std::pair<DownloadOutcome, Decision> downloadFromOrigins(const Attempt& a,
                                                         const std::vector<Origin>& origins,
                                                         DownloadOptions options,
                                                         PartialClaim& claim) {
    const SyncTask& task = a.task;
    SyncRun& run = a.run;
    DownloadOutcome got;
    auto tryAt = [&](const Origin& origin, RunWatch& watch) {
        options.watch = &watch;
        options.sign = !run.origins.isCache(origin);
        std::uint64_t held = task.bytesHeld();
        Clock::time_point began = Clock::now();
        got = downloadFile(run.client, fileAddress(run, origin, task), task.fullPath, options,
                           &claim);
        if (got.kind == DownloadOutcome::Failed) return OriginTry{got.error};
        if (task.size && *task.size > held) noteServed(run, origin, *task.size - held, began);
        return OriginTry{};
    };
    Walked walked = walkOrigins(a, origins, log_line::downloadGoesOn, tryAt);
    return {std::move(got), walked.decision};
}

// Fetches a file that is not in line: only what changed when an old version is there and
// the server offers a block index, else the whole file (continuing a partial file).
EntryOutcome fetch(const Attempt& a, const FileInfo& seen,
                   std::function<void(EntryOutcome)> placed) {
    const SyncTask& task = a.task;
    SyncRun& run = a.run;
    if (Status err = makeParentFolder(task); !err.ok())
        return failedWith(err.error(), a.judge(err.error()));
    const std::optional<fs::path> partial = task.partial();
    Result<std::uint64_t> room = takeRoom(task, run);
    if (!room.ok()) return reportFailed(a, room.error());
    RoomTaken taken(run.room, room.value());
    const std::vector<Origin> origins = run.origins.forDownload();
    // Held from the patch's first block to the install, so that no other launcher takes the
    // partial file in between.
    PartialClaim claim;
    bool patched = false;
    const FileInfo old = task.oldVersion ? nameInfo(*task.oldVersion).valueOr(FileInfo{}) : seen;
    if (task.blocks && partial && old.regular && old.size > 0 && !holdsListedSize(*partial, task) &&
        !run.memory.wholeOnly(task.digest)) {
        if (std::optional<EntryOutcome> waits = patchFromOrigins(a, origins, *partial, claim))
            return std::move(*waits);
        patched = claim.digest.has_value();
    }
    DownloadOptions options{
        .expectedDigest = task.digest,
        .counter = &run.downloaded,
        .install = {.mode = isTheGame(task) ? std::optional<unsigned>(0755) : std::nullopt},
        .partialFile = partial,
        .expectedSize = task.size,
        .destSeen = seen,
        .handBackWhenBusy = true};
    auto [got, decision] = downloadFromOrigins(a, origins, options, claim);
    if (got.kind == DownloadOutcome::Handed) {
        installLater(a, std::move(*got.handed), std::move(placed));
        return EntryOutcome{.kind = EntryOutcome::Placing};
    }
    if (got.kind == DownloadOutcome::Failed) {
        // A patch built from a wrong index or wrong ranges is not built so again.
        if (patched && got.error->code() == ErrorCode::DigestMismatch)
            run.memory.wholeFromNowOn(task.digest);
        return reportFailed(a, *got.error, decision);
    }
    rememberInstalled(task, run);
    return EntryOutcome{.kind = EntryOutcome::InLine, .fetched = true};
}

// The checks that need no request, then the fetch.
EntryOutcome attempt(const Attempt& a, const FileInfo& seen,
                     std::function<void(EntryOutcome)> placed) {
    const SyncTask& task = a.task;
    if (!task.inside) {
        // A key that names no file the launcher may hold: never requested, read or
        // written, and given up at once (a try again would meet the same key).
        return reportFailed(
            a, Error(ErrorCode::Unsafe,
                     error_text::keyRefused(task.refusal.value_or(KeyRefusal::LeavesTheFolder))));
    }
    if (Status unsafe = a.run.folders.check(task.fullPath); !unsafe.ok())
        return reportFailed(a, unsafe.error());
    if (task.impossibleSize)
        return reportFailed(
            a, Error(ErrorCode::TooLarge, error_text::impossibleSize(*task.impossibleSize)));
    return fetch(a, seen, std::move(placed));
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

EntryOutcome attemptEntry(const SyncTask& task, SyncRun& run,
                          std::function<void(EntryOutcome)> placed,
                          const std::function<void()>& fetching, std::optional<FileInfo> seen,
                          const std::stop_token& stop) {
    const Attempt a{task, run, stop, run.memory.otherBytesBefore(task.key)};
    EntryOutcome outcome;  // in line, as the check finds it
    if (!seen) {
        seen = checkEntry(task, run);
        if (seen && fetching) fetching();
    }
    if (seen) outcome = attempt(a, *seen, std::move(placed));
    remember(a, outcome);
    return outcome;
}

}  // namespace launcher
