#pragma once

// The words of a patch's failures (a file built from its old version and the blocks the
// server sends), which the player reads in the log: "context: cause".

#include <cstdint>
#include <string>

namespace launcher::delta_text {

// The contexts.
std::string oldVersion();
std::string blockIndex();
std::string partialFile();
std::string changedBlocks();

// Why the patch could not go on.
std::string noBlockReused();
std::string oldVersionShorter();
std::string indexSizeDiffers(std::uint64_t described, std::uint64_t listed);
std::string rangesNotServed(const std::string& statusText);
std::string noContentRange();
std::string partsMissing();
std::string rangesMissing();
std::string rangeNotAsked();

// A block index that cannot be read (`why`: one of the words below).
std::string indexUnreadable(const std::string& why);
std::string notAnIndex();
std::string indexOfAnotherFile();
std::string badBlockSize();
std::string badBlockCount();

// An answer of many ranges that cannot be read (`why`: one of the words below).
std::string rangesUnreadable(const std::string& why);
std::string lineTooLong();
std::string preambleTooLong();
std::string partHeadTooLong();
std::string noDelimiterAfterPart();
std::string partWithoutContentRange();
std::string badContentRange();
std::string longerThanAsked();

}  // namespace launcher::delta_text
