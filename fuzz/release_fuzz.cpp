// The release as the server serves it (its envelope, the document inside, the chain of
// keys checked against a key of the fuzzer's) and the launcher's own record of the
// releases it took. The first byte picks which; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/release/release.h"
#include "core/release/release_trust.h"

namespace {

// A fixed Ed25519 public key: signatures never verify, but every check before runs.
constexpr std::string_view kKey =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            launcher::Result<launcher::ReleaseEnvelope> envelope = launcher::readEnvelope(text);
            if (envelope.ok()) (void)launcher::verifyEnvelope(envelope.value(), kKey);
            (void)launcher::judgeRelease(text, {}, kKey, 1800000000);
            break;
        }
        case 1:
            if (launcher::Result<launcher::Release> r = launcher::readRelease(text); r.ok())
                (void)launcher::writeRelease(r.value());
            break;
        default:
            (void)launcher::readReleaseState(text);
            break;
    }
    return 0;
}
