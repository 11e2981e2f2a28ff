#include "core/sync/origins.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "core/crypto/hex.h"
#include "core/delta/old_version_reuse.h"
#include "core/failure/failure.h"
#include "core/net/endpoints.h"
#include "core/net/origin_address.h"
#include "core/net/transfer_watch.h"
#include "core/sync/sync_run.h"
#include "core/sync/sync_task.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "platform/output.h"

namespace launcher {

Origins::Origins(const std::string& server, const std::vector<std::string>& mirrors,
                 const std::vector<std::string>& caches, std::size_t firstTurn, Backoff backoff,
                 std::function<Clock::time_point()> now)
    : backoff_(backoff),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)) {
    // One server, however it is written, is asked and rested as one.
    origins_.push_back(Origin{.url = originAddress(server)});
    for (const std::string& written : mirrors)
        if (std::string mirror = originAddress(written); find(mirror) == nullptr)
            origins_.push_back(Origin{.url = std::move(mirror)});
    std::size_t others = origins_.size();
    for (const std::string& written : caches)
        if (std::string cache = originAddress(written); find(cache) == nullptr)
            origins_.push_back(Origin{.url = std::move(cache), .cache = true});
    turn_ = firstTurn % others;
    cacheTurn_ = firstTurn;
}

Origins::Origin* Origins::find(const std::string& url) {
    auto it = std::find_if(origins_.begin(), origins_.end(),
                           [&](const Origin& o) { return o.url == url; });
    return it == origins_.end() ? nullptr : &*it;
}

const Origins::Origin* Origins::find(const std::string& url) const {
    return const_cast<Origins*>(this)->find(url);  // NOLINT: finds, changes nothing
}

std::size_t Origins::count() const {
    MutexLock lock(mutex_);
    return origins_.size();
}

std::string Origins::server() const {
    MutexLock lock(mutex_);
    return origins_.front().url;
}

std::vector<std::string> Origins::forDownload() {
    MutexLock lock(mutex_);
    Clock::time_point now = now_();
    std::vector<const Origin*> caches, others;
    for (const Origin& o : origins_) (o.cache ? caches : others).push_back(&o);
    std::vector<std::string> order;
    auto inTurn = [&](const std::vector<const Origin*>& group, std::size_t& turn) {
        if (group.empty()) return;
        std::size_t first = turn % group.size();
        turn = (first + 1) % group.size();
        for (std::size_t i = 0; i < group.size(); ++i) {
            const Origin* o = group[(first + i) % group.size()];
            if (o->restsUntil <= now) order.push_back(o->url);
        }
    };
    inTurn(caches, cacheTurn_);
    inTurn(others, turn_);
    const std::string& server = origins_.front().url;
    if (std::find(order.begin(), order.end(), server) == order.end()) order.push_back(server);
    return order;
}

bool Origins::isCache(const std::string& origin) const {
    MutexLock lock(mutex_);
    const Origin* o = find(origin);
    return o != nullptr && o->cache;
}

void Origins::failed(const std::string& origin) {
    MutexLock lock(mutex_);
    Origin* o = find(origin);
    if (o == nullptr) return;
    Clock::time_point now = now_();
    // The requests under way when it failed fail alike: they do not lengthen its rest.
    if (o->restsUntil > now) return;
    o->restsUntil = now + backoff_.pause(++o->failures, 0.5);
}

void Origins::served(const std::string& origin, std::uint64_t bytesPerSecond) {
    MutexLock lock(mutex_);
    Origin* o = find(origin);
    if (o == nullptr) return;
    o->failures = 0;
    o->restsUntil = {};
    o->pace = o->pace == 0 ? bytesPerSecond : (o->pace + bytesPerSecond) / 2;
}

std::uint64_t Origins::floorFor(const std::string& origin) const {
    MutexLock lock(mutex_);
    std::uint64_t best = 0;
    for (const Origin& o : origins_)
        if (o.url != origin) best = std::max(best, o.pace);
    return best / kSlowerThanBest;
}

std::vector<std::string> Origins::resting() const {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    Clock::time_point now = now_();
    for (const Origin& o : origins_)
        if (o.restsUntil > now) out.push_back(o.url);
    return out;
}

namespace fs = std::filesystem;

std::size_t randomOriginTurn() {
    return std::random_device{}();
}

namespace {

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
RunWatch watchFor(const SyncRun& run, const std::vector<std::string>& origins, std::size_t i,
                  const std::stop_token& stop) {
    const ServerSettings& settings = run.client.settings();
    if (i + 1 == origins.size())
        return RunWatch(PaceWatch(std::chrono::milliseconds(0), settings.paceWindow), stop);
    return RunWatch(PaceWatch(settings.answerWithin, settings.paceWindow,
                              [&run, origin = origins[i]] { return run.origins.floorFor(origin); }),
                    stop);
}

// The origin's part in a failure: one that is out of reach, silent or failing rests.
void noteFailure(SyncRun& run, const std::string& origin, const Decision& decision) {
    if (decision.stopsEveryDownload) run.origins.failed(origin);
}

// A body of `bytes` came from `origin` since `since`: it serves, at that pace.
void noteServed(SyncRun& run, const std::string& origin, std::uint64_t bytes,
                Clock::time_point since) {
    double seconds = std::max(1.0, std::chrono::duration<double>(Clock::now() - since).count());
    run.origins.served(origin, static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds));
}

// Where `origin` serves the task's file: by digest where the run asks so (every release's
// bytes at one address, which caches keep), else by key.
std::string fileAddress(const SyncRun& run, const std::string& origin, const SyncTask& task) {
    if (run.choices.sources.byDigest && isDigestText(task.digest))
        return origin + kFilesPath + task.digest;
    return downloadUrl(origin, task.key, task.downloadPath);
}

}  // namespace

Patched patchFromOrigins(const SyncTask& task, SyncRun& run,
                         const std::vector<std::string>& origins, const fs::path& partial,
                         const std::stop_token& stop) {
    std::optional<Error> passing;
    DeltaOutcome outcome;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        RunWatch watch = watchFor(run, origins, i, stop);
        DeltaRequest delta{.indexUrl = origins[i] + *task.blocks,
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
        printLine(log_line::patchGoesOn(task.key, origins[i], why.text(), origins[i + 1]));
    }
    // A cause that passes is waited for, but not for ever: the whole file may well come
    // (an index that fails while the files are served).
    if (passing && !run.patches.failedAgain(task.digest)) return {std::nullopt, passing};
    run.patches.wholeFromNowOn(task.digest);
    // Said once, as the whole file then costs far more than the patch would have.
    printLine(log_line::patchFailed(task.key, outcome.whyNot->text()));
    return {std::move(outcome.partial), std::nullopt};
}

DownloadOutcome downloadFromOrigins(const SyncTask& task, SyncRun& run,
                                    const std::vector<std::string>& origins,
                                    DownloadOptions options, std::optional<HandedPartial> built,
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
        printLine(
            log_line::downloadGoesOn(task.key, origins[i], got.error->text(), origins[i + 1]));
    }
    return got;
}

}  // namespace launcher
