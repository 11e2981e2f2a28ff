#pragma once

// The contexts of the launcher's own errors, which the player reads in the log, the
// status line and the error dialog ("context: cause").

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/client_key.h"

namespace launcher::error_text {

// Requests and answers.
std::string requestFailed();
std::string answerUnreadable();
std::string headersTooLarge(const std::string& curlText);
std::string noAnswerWithin(std::chrono::milliseconds limit);
std::string tooSlow(std::uint64_t bytesPerSec);
std::string pausedByPlayer();
std::string syncStopped();

// Downloads.
std::string longerThanListed(std::uint64_t listedBytes);
std::string downloadRefused(const std::string& statusText, const std::string& bodyStart);
// The answer to a request that continues a partial file did not continue it.
std::string rangeNotServed();
// A 416 to a partial file shorter than the file: it does not reach the end.
std::string partialNotContinued(const std::string& statusText);
std::string createFailed(const std::string& dest);
std::string folderForFileFailed(const std::string& dest);
std::string writeFailed();
std::string digestMismatch(const std::string& received, const std::string& expected);
std::string diskShort(const std::string& dest, std::uint64_t bytesMissing);
std::string impossibleSize(std::uint64_t listedBytes);

// A key of the list that names no file the launcher may hold.
std::string keyRefused(KeyRefusal why);

// The launcher's own update.
std::string updateCheckFailed();
std::string updateWithoutAddress();

// The server's release, refused: what the player reads in the window and the log.
std::string releaseMissing();
std::string releaseUnreadable(const std::string& why);
std::string releaseUnsigned();
std::string releaseBadSignature();
std::string releaseOlder(std::uint64_t offered, std::uint64_t accepted);
std::string releaseNumberTaken(std::uint64_t number);
// `expires`: Unix seconds.
std::string releaseExpired(std::int64_t expires);
std::string releaseListNotNamed();
std::string releaseNextNotNamed();

// The news pictures.
std::string pictureRequestFailed();
std::string pictureStatus(long status);
std::string pictureReadFailed();
std::string pictureUndecodable();
std::string pictureEmpty();

}  // namespace launcher::error_text
