#pragma once

// The signed download of one file into its place: continued partial files, the listed
// size and digest enforced as the bytes arrive, one rename to install, and its outcome.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/download/partial_file.h"
#include "core/net/byte_counter.h"
#include "core/net/http_client.h"
#include "core/net/signed_request.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

struct DownloadOptions {
    // Install the body only when its SHA-256 digest text is exactly this (DigestMismatch
    // otherwise); the body is hashed as it arrives.
    std::optional<std::string> expectedDigest;
    // Counts every body byte as it arrives (not the bytes of an error answer).
    ByteCounter* counter = nullptr;
    // Set to the length of the body to come, when the answer says it (for a progress bar).
    ByteCounter* bodyLength = nullptr;
    // The installed file's mode and durability.
    InstallOptions install;
    // With expectedDigest: the file (partialFilePath) that keeps a body cut short, which
    // the next download of the same digest continues with a Range request. Without, a cut
    // body leaves nothing behind.
    std::optional<std::filesystem::path> partialFile;
    // With expectedDigest: the listed size, a hint only (the digest decides). A partial
    // file at least this long is checked and, when whole, installed with no request; an
    // answer that runs past it fails (TooLarge) before a byte past it is written.
    std::optional<std::uint64_t> expectedSize;
    // With expectedDigest: what the caller saw at `dest` when it found it different (all
    // zero when nothing was there). Should `dest` change meanwhile (another launcher put
    // the same file in place), it is checked again, and one that has the digest now is
    // neither fetched nor replaced.
    std::optional<FileInfo> destSeen;
    // When another program holds `dest` open (Windows refuses to replace it), the verified
    // download comes back Handed, for the caller to put in place later. Unset: the install
    // is tried under install.busyRetry and then fails.
    bool handBackWhenBusy = false;
    // Gives each request up early (no answer in time, far too slow), for another origin.
    TransferWatch* watch = nullptr;
    // Signed requests (X-Timestamp, X-Signature); false for a cache, which keeps answers by
    // address and must see the same request from every player.
    bool sign = true;
};

// What came of a download.
struct DownloadOutcome {
    enum Kind {
        Installed,  // `dest` holds the body (with a digest: the listed file, by whomever put)
        Handed,     // verified, but another program holds `dest`: `handed` puts it there
        Failed,
    } kind = Installed;
    std::optional<PendingInstall> handed;  // Handed
    std::optional<Error> error;            // Failed: the text the player sees (below)
};

// Downloads `url` with a signed GET (X-Timestamp, X-Signature under the client's signing
// key) into `dest`, over https only. The body goes to a work file beside `dest` that
// replaces it only once complete (keeping `dest`'s mode, never writing through a link),
// so a failed download leaves `dest` as it was; a read-only `dest` is not replaced.
// A failure's text is the one the player sees:
//   "ошибка выполнения запроса: ..."                        no response, or the body broke
//                                                           off (Network, Stalled)
//   "ошибка при скачивании файла: <status>, тело: <body>"  a status other than 200
//   "ошибка создания каталога для файла <dest>: ..."       the folder cannot be made
//   "ошибка создания файла <dest>: ..."                    the file cannot be made or replaced
//   "ошибка при записи файла: ..."                         a write failed
//   "ошибка при скачивании файла: ответ длиннее N байт, указанных в списке"   (TooLarge)
//   "контрольная сумма не совпадает: получено X, ожидалось Y"   (DigestMismatch)
// `claim`: the partial file (options.partialFile) as the attempt's earlier steps hold it,
// claimed here when they do not; installed without a request when its digest is known to
// be the listed one. The claim holds it still after a failure, for the next step.
DownloadOutcome downloadFile(const HttpClient& client, const std::string& url,
                             const std::string& dest, const DownloadOptions& options = {},
                             PartialClaim* claim = nullptr);

// The same for a caller that takes no file back: a file whose place another program holds
// is tried again as the options say, never handed back. Ok once `dest` holds the body,
// otherwise the failure.
Status downloadAndInstall(const HttpClient& client, const std::string& url, const std::string& dest,
                          const DownloadOptions& options = {});

// The file a resumable download of `dest` with this digest keeps its cut body in; none
// when the digest is not digest text (64 lowercase hexadecimal characters), which could
// not name a file safely.
std::optional<std::filesystem::path> partialFilePath(const std::filesystem::path& dest,
                                                     std::string_view expectedDigest);

// Hexadecimal digits of the digest that name a partial file.
inline constexpr std::size_t kPartialTagLength = 16;

}  // namespace launcher
