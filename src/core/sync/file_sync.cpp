#include "core/sync/file_sync.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/delta/old_version_reuse.h"
#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "core/sync/digest.h"
#include "core/sync/digest_cache.h"
#include "core/sync/sync_status.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/long_path.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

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
    if (!err.ok())
        printText("Ошибка создания каталога " + task.fullPath + ": " + err.error().text() + "\n");
    return err;
}

void reportDownloadFailure(const SyncTask& task, const Error& err) {
    printText("Ошибка скачивания " + task.key + ": " + err.text() + "\n");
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
Result<std::uint64_t> takeRoom(const SyncTask& task, DiskRoom& room) {
    std::uint64_t need = task.bytesToFetch();
    if (need == 0) return std::uint64_t{0};
    Result<std::uint64_t> free =
        freeSpace(task.target.parent_path().empty() ? fs::path(".") : task.target.parent_path());
    if (!free.ok()) return std::uint64_t{0};  // not known: the writes will tell
    std::uint64_t missing = room.take(need, free.value());
    if (missing == 0) return need;
    return Error(ErrorCode::DiskFull, createFailedContext(task.fullPath) +
                                          ": не хватает места на диске: нужно ещё " +
                                          megabytesText(missing));
}

// The cache learns the digest of a file the sync verified and installed.
void rememberInstalled(const SyncTask& task, SyncRun& run) {
    if (run.cache != nullptr) run.cache->recordWritten(task.fullPath, task.target, task.digest);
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
                                 Error failed =
                                     Error::wrap(createFailedContext(task.fullPath), err.error());
                                 reportDownloadFailure(task, failed);
                                 placed(failed);
                                 return;
                             }
                             rememberInstalled(task, run);
                             placed(Status::Ok());
                         }});
}

// Whether a download that failed so may succeed from another origin: one that is out of
// reach, failing, stalled, not yet holding the file, refusing the request (its clock or
// key), or that sent other bytes.
bool anotherOriginMayServe(const Error& err) {
    switch (err.code()) {
        case ErrorCode::Network:
        case ErrorCode::Stalled:
        case ErrorCode::ServerError:
        case ErrorCode::NotOnServer:
        case ErrorCode::Refused:
        case ErrorCode::DigestMismatch:
            return true;
        default:
            return false;
    }
}

// The origins to try for a download, in turn from one download to the next so the files
// spread evenly over the server and its mirrors; the next attempt at a file that failed
// starts again wherever the turn then stands.
std::vector<std::string> originsFor(SyncRun& run) {
    std::vector<std::string> all{run.client.settings().baseUrl};
    all.insert(all.end(), run.mirrors.begin(), run.mirrors.end());
    std::size_t first = run.fetches.fetch_add(1, std::memory_order_relaxed) % all.size();
    std::rotate(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    return all;
}

}  // namespace

void SyncRun::shareWith(std::vector<std::string> origins) {
    mirrors = std::move(origins);
    if (!mirrors.empty()) fetches = std::random_device{}();
}

namespace {

// The new version built from the old one, when the server offers a block index and an
// old version is there; what the download then installs or goes on with. A patch that an
// origin cannot serve goes on from the next one, keeping what it built: the whole file
// instead would cost far more, and on the origins that are left.
std::optional<HandedPartial> patch(const SyncTask& task, SyncRun& run,
                                   const std::vector<std::string>& origins,
                                   const fs::path& partial) {
    for (std::size_t i = 0;; ++i) {
        DeltaRequest delta{.indexUrl = origins[i] + *task.blocks,
                           .fileUrl = downloadUrl(origins[i], task.key),
                           .target = task.target,
                           .partial = partial,
                           .digest = task.digest,
                           .listedSize = task.size,
                           .counter = &run.downloaded};
        DeltaOutcome outcome = buildFromOldVersion(run.client, delta);
        if (!outcome.whyNot) return std::move(outcome.partial);
        if (i + 1 == origins.size() || !anotherOriginMayServe(*outcome.whyNot)) {
            // Said once, as the whole file then costs far more than the patch would have.
            printLine("Обновление " + task.key +
                      " по частям не удалось: " + outcome.whyNot->text());
            return std::move(outcome.partial);
        }
        printLine("Обновление " + task.key + " по частям с " + origins[i] + " не удалось: " +
                  outcome.whyNot->text() + "; обновление продолжается с " + origins[i + 1]);
    }
}

// Fetches a file that is not in line: only what changed when an old version is there and
// the server offers a block index, else the whole file (continuing a partial file).
EntryOutcome fetch(const SyncTask& task, SyncRun& run, const FileInfo& seen,
                   std::function<void(Status)> placed) {
    if (Status err = makeParentFolder(task); !err.ok()) return failedWith(err.error());
    const std::optional<fs::path> partial = task.partial();
    Result<std::uint64_t> room = takeRoom(task, run.room);
    if (!room.ok()) {
        reportDownloadFailure(task, room.error());
        return failedWith(room.error());
    }
    RoomTaken taken(run.room, room.value());
    const std::vector<std::string> origins = originsFor(run);
    std::optional<HandedPartial> built;
    if (task.blocks && partial && seen.regular && seen.size > 0)
        built = patch(task, run, origins, *partial);
    DownloadOptions options{.expectedDigest = task.digest,
                            .counter = &run.downloaded,
                            .partialFile = partial,
                            .expectedSize = task.size,
                            .destSeen = seen,
                            .handBackWhenBusy = true};
    DownloadOutcome got;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        // The patch's partial file goes to the first try only.
        got = downloadFile(run.client, downloadUrl(origins[i], task.key), task.fullPath, options,
                           std::exchange(built, std::nullopt));
        if (got.kind != DownloadOutcome::Failed || i + 1 == origins.size() ||
            !anotherOriginMayServe(*got.error))
            break;
        // The partial file stays (a digest mismatch removed it): the next origin goes on
        // from where this one stopped.
        printLine("Ошибка скачивания " + task.key + " с " + origins[i] + ": " + got.error->text() +
                  "; скачивание продолжается с " + origins[i + 1]);
    }
    if (got.kind == DownloadOutcome::Handed) {
        installLater(task, run, std::move(*got.handed), std::move(placed));
        return EntryOutcome{.kind = EntryOutcome::Placing};
    }
    if (got.kind == DownloadOutcome::Failed) {
        reportDownloadFailure(task, *got.error);
        return failedWith(*got.error);
    }
    rememberInstalled(task, run);
    return EntryOutcome{.kind = EntryOutcome::InLine, .fetched = true};
}

}  // namespace

EntryOutcome syncFile(const SyncTask& task, SyncRun& run, std::function<void(Status)> placed,
                      const std::function<void()>& fetching) {
    if (!task.inside) return EntryOutcome{};  // never requested, read or written
    std::optional<FileInfo> known = run.facts ? run.facts->take(task.target) : std::nullopt;
    if (fileHasDigest(task.fullPath, task.digest, run.cache, known)) {
        // Of no more use; the folder read says whether there is one.
        std::optional<fs::path> partial = task.partial();
        if (partial && (!run.facts || run.facts->hasWorkFile(*partial)))
            discardUnusedWorkFile(*partial);
        return EntryOutcome{};
    }
    // Taken before the download (and only for a file out of line, as it may open the
    // file): should another launcher install the file meanwhile, the download sees the
    // change and does not fetch it again.
    FileInfo seen = nameInfo(task.target).valueOr(FileInfo{});
    if (Status unsafe = run.folders.check(task.fullPath); !unsafe.ok()) {
        reportDownloadFailure(task, unsafe.error());
        return failedWith(unsafe.error());
    }
    if (fetching) fetching();
    return fetch(task, run, seen, std::move(placed));
}

std::vector<SyncTask> syncTasks(const FileList& list) {
    std::vector<SyncTask> tasks;
    if (!list.Files) return tasks;
    tasks.reserve(list.Files->size());
    for (const auto& [key, digest] : *list.Files) {
        SyncTask task{.key = key, .fullPath = clientFilePath(key), .digest = digest};
        task.target = utf8Path(task.fullPath);
        task.inside = isInsideClientFolder(task.fullPath);
        if (auto size = list.Sizes.find(key); size != list.Sizes.end()) task.size = size->second;
        if (auto blocks = list.Blocks.find(key); blocks != list.Blocks.end())
            task.blocks = blocks->second;
        tasks.push_back(std::move(task));
    }
    // Largest first, when the list says the sizes: the large files then fill the link
    // while the small ones wait on round trips, rather than one large file downloading
    // alone at the end. Files it gives no size for keep their order after them.
    if (!list.Sizes.empty()) {
        std::stable_sort(tasks.begin(), tasks.end(), [](const SyncTask& a, const SyncTask& b) {
            return a.size.value_or(0) > b.size.value_or(0) && a.size.has_value();
        });
    }
    return tasks;
}

void removeStaleWorkFiles(const std::vector<SyncTask>& tasks, const ClientFacts& facts) {
    if (facts.workFiles().empty()) return;  // as on every start that found nothing cut
    std::set<std::string> continued;
    for (const SyncTask& task : tasks) {
        if (std::optional<fs::path> partial = task.partial())
            continued.insert(ClientFacts::keyOf(*partial));
    }
    for (const fs::path& path : facts.workFiles()) {
        bool partial = isWorkFileName(pathText(path.filename()), kPartialTagLength);
        if (partial && continued.count(ClientFacts::keyOf(path))) continue;
        discardUnusedWorkFile(path);
    }
}

}  // namespace launcher
