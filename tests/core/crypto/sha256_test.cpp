/*
 * Hashes no bytes and then the three bytes of abc, and compares each digest with its known SHA-256
 * value in lowercase hex.
 */
#include "core/crypto/sha256.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(Digest, TextOfByteBlocks) {
    EXPECT_EQ(digestOfBytes(std::string_view()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(digestOfBytes(abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace launcher
