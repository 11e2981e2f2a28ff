/*
 * Gets the signed release and the file list and hands them on only when the release names that
 * very list. askForRelease serves a start and saves nothing: it returns the new state beside the
 * old number and key, which is what keepAccepted needs later. askReleaseAgain serves a launcher
 * already running, asks for the release alone and keeps an accepted one at once. Both judge an
 * answer against the state loaded from the same kind of file.
 */
#include "core/startup/released_records.h"

#include <chrono>
#include <future>

#include "core/net/endpoints.h"
#include "core/sync/ask_again.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "platform/output.h"

namespace launcher {

namespace {

std::int64_t unixNow() {
    // The system clock, as the steady one does not count from 1970.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool namedBy(const FileList& list, const NamedRecord& named) {
    // Compares the received body, not its entries: the same list laid out differently does not
    // match.
    return list.bodySha256 == named.sha256 && list.bodySize == named.size;
}

}  // namespace

Result<ReleasedRecords> askForRelease(const HttpClient& client, const LauncherBuild& build,
                                      const std::filesystem::path& stateFile, SyncView& view,
                                      const std::stop_token& stop) {
    // Each round asks for both records afresh. If the server switched releases between the two
    // answers, the second round can get a matching pair; a second mismatch ends in the error below
    // the loop.
    for (int round = 0; round < 2; ++round) {
        // Asked together: on a far link that saves the start a round trip.
        std::future<Result<FileList>> list =
            std::async(std::launch::async, [&client] { return getFileList(client); });
        std::function<Result<ReleaseAnswer>()> askRelease = [&client] {
            return getRelease(client);
        };
        // `false`: without any connection this gives up at once with the Network error instead of
        // counting down.
        Result<ReleaseAnswer> answer =
            askAgainWhileFailing(client, askRelease, askRelease(), false, view, stop);
        if (!answer.ok()) {
            // The list request runs on another thread and borrows `client`, so it has to end
            // before this returns, though its result is not used.
            list.wait();
            const Error& err = answer.error();
            // Tested before isReleaseRefusal, which is true for this code as well and would give
            // it the other text.
            if (err.code() == ErrorCode::NotOnServer)
                return Error(ErrorCode::NotOnServer, error_text::releaseMissing());
            if (isReleaseRefusal(err))
                return Error(err.code(), error_text::releaseUnreadable(err.text()));
            return err;
        }
        const ReleaseState before = loadReleaseState(stateFile);
        Result<AcceptedRelease> judged =
            judgeRelease(answer.value().body, before, build.releaseKey, unixNow());
        if (!judged.ok()) {
            list.wait();
            return judged.error();
        }
        std::function<Result<FileList>()> askList = [&client] { return getFileList(client); };
        // `true` here: the release has already arrived, so a connection lost since then is waited
        // out. The first answer is the one fetched alongside; askList runs only for further tries.
        Result<FileList> files =
            askAgainWhileFailing(client, askList, list.get(), true, view, stop);
        // A list that cannot be read is no list the operator signed.
        if (!files.ok() && isReleaseRefusal(files.error()))
            return Error(ErrorCode::DigestMismatch, error_text::releaseListNotNamed());
        // What remains are failures to get the list, passed on with their own code and text.
        if (!files.ok()) return files.error();
        if (namedBy(files.value(), judged.value().release.clientFiles))
            return ReleasedRecords{judged.value().release,
                                   std::move(files.value()),
                                   judged.value().state,
                                   before.highest,
                                   before.key,
                                   answer.value().etag};
        if (stop.stop_requested()) break;
    }
    return Error(ErrorCode::DigestMismatch, error_text::releaseListNotNamed());
}

std::optional<Announcement> askReleaseAgain(const HttpClient& client, const LauncherBuild& build,
                                            const std::filesystem::path& stateFile,
                                            std::string& etag) {
    Result<ReleaseAnswer> answer = getRelease(client, etag);
    // One try only. A failure leaves `etag` as it was, so the next call asks with the same tag.
    if (!answer.ok() || answer.value().unchanged) return std::nullopt;
    // Taken over before the judging, so that a refused release is not judged and logged again
    // while the server answers that it is unchanged.
    etag = answer.value().etag;
    const ReleaseState before = loadReleaseState(stateFile);
    Result<AcceptedRelease> judged =
        judgeRelease(answer.value().body, before, build.releaseKey, unixNow());
    if (!judged.ok()) {
        printLine(log_line::releaseRefused(judged.error().text()));
        return std::nullopt;
    }
    keepAccepted(stateFile, judged.value().state, before.highest, before.key);
    return Announcement{.fromRelease = true, .next = judged.value().release.next};
}

void keepAccepted(const std::filesystem::path& stateFile, const ReleaseState& state,
                  std::uint64_t highestBefore, const std::string& keyBefore) {
    // The same number and key mean nothing new: no write and no log line.
    if (state.highest == highestBefore && state.key == keyBefore) return;
    if (Status err = saveReleaseState(stateFile, state); !err.ok())
        printLine(log_line::releaseStateNotSaved(err.error().text()));
    if (state.highest > highestBefore) printLine(log_line::releaseAccepted(state.highest));
    // With no key kept before, a first one is not logged as a rotation.
    if (!keyBefore.empty() && state.key != keyBefore)
        printLine(log_line::releaseKeyRotated(state.key));
}

bool isReleaseRefusal(const Error& err) {
    switch (err.code()) {
        case ErrorCode::NotOnServer:
        case ErrorCode::BadAnswer:
        case ErrorCode::SignatureInvalid:
        case ErrorCode::Refused:
        case ErrorCode::DigestMismatch:
        case ErrorCode::HttpStatus:
        case ErrorCode::TooLarge:
            return true;
        // A code not listed, such as Network, counts as a failure to get the record, and
        // askForRelease then passes the error on unchanged. A new error code lands here until it
        // is listed above.
        default:
            return false;
    }
}

LauncherVersion buildRecordOf(const Release& release) {
    // The mirrors come from the release as a whole, the other fields from its launcher entry.
    return LauncherVersion{.Version = release.launcher.version,
                           .URL = release.launcher.url,
                           .Sha256 = release.launcher.sha256,
                           .Mirrors = release.mirrors};
}

}  // namespace launcher
