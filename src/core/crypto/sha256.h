#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

// Streaming SHA-256 (OpenSSL EVP, so SHA-NI where the CPU has it).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Starts over, as if nothing had been fed.
    void reset();
    // The 32-byte digest. Ends this state's use.
    std::array<unsigned char, 32> finish();
    // The digest text: 64 lowercase hexadecimal characters. Ends this state's use.
    std::string finishHex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// The digest text of a byte block: 64 lowercase hexadecimal characters.
std::string digestOfBytes(std::span<const unsigned char> data);
std::string digestOfBytes(std::string_view data);

}  // namespace launcher
