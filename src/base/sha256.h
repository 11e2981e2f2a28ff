#pragma once

#include <memory>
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
    // The digest text: 64 lowercase hexadecimal characters. Ends this state's use.
    std::string finishHex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace launcher
