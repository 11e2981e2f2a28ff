// The release document, its signature and the chain of keys, and the launcher's judgement
// of a release against what it took before.
#include "core/release/release.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/crypto/sha256.h"
#include "core/release/release_trust.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace launcher {
namespace {

// Builds releases in memory, signs them with keys made on the spot, and puts the text through the
// steps a launcher takes: read the envelope, verify its chain of keys, judge the release against
// the remembered state. `sampleRelease` gives the content and `signedBy` the signatures; `served`
// in the fixture joins both into the text `judgeRelease` takes. The state one judgement returns is
// handed to the next, which is how the tests show that numbers and keys do not go back. The two
// digests only have the form of a SHA-256, 64 hex digits; no file here hashes to them.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
// The current time handed to `judgeRelease`, so the expiry cases do not depend on the machine's
// clock.
constexpr std::int64_t kNow = 1800000000;

// Fills the optional parts too (next list, build address with digest, mirrors, caches), so a field
// lost in writing or reading shows up as a difference. It expires a day after `kNow`, at
// 1800086400, and so counts as current unless a test changes that.
Release sampleRelease(std::uint64_t number = 7) {
    Release r;
    r.number = number;
    r.expires = kNow + 86400;
    r.clientFiles = {kDigestA, 1234};
    r.launcher = {"1.0.2", "https://wow.example.org/builds/wow_launcher-1.0.2.exe", kDigestB};
    r.next = NamedRecord{kDigestB, 99};
    r.mirrors = {"https://m1.example.org", "https://m2.example.org:8443/wow"};
    r.caches = {"https://cdn.example.org"};
    return r;
}

TEST(ReleaseDocument, WhatIsWrittenReadsBackTheSame) {
    Release r = sampleRelease();
    Result<Release> back = readRelease(writeRelease(r));
    // The text after `<<` is evaluated only when the check fails, so `error()` is not asked of a
    // good result.
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), r);

    // The sparse form: no next list, no mirrors, and a launcher version without a build. The
    // address and digest are emptied together, since an address without its digest is refused when
    // read.
    r.next.reset();
    r.launcher = {"1.0.1", "", ""};
    r.mirrors.clear();
    back = readRelease(writeRelease(r));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), r);
}

TEST(ReleaseDocument, AnythingButWhatTheToolWritesIsNoRelease) {
    const std::string a = kDigestA;
    const std::string lists = R"("client_files":{"sha256":")" + a + R"(","size":1})";
    auto doc = [&](const std::string& fields) { return "{" + fields + "}"; };
    const std::string ok = R"("format":1,"release":3,"expires":1900000000,)" + lists +
                           R"(,"launcher":{"version":"1.0.1"})";
    // The control: the plain document must read, or the cases that add one bad field to it would
    // be refused for some other reason and prove nothing.
    ASSERT_TRUE(readRelease(doc(ok)).ok());
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"an array", "[]"},
        {"a later format", doc(R"("format":2,"release":3,"expires":1900000000,)" + lists +
                               R"(,"launcher":{"version":"1"})")},
        {"no number",
         doc(R"("format":1,"expires":1900000000,)" + lists + R"(,"launcher":{"version":"1"})")},
        {"a negative number", doc(R"("format":1,"release":-3,"expires":1900000000,)" + lists +
                                  R"(,"launcher":{"version":"1"})")},
        {"a number as text", doc(R"("format":1,"release":"3","expires":1900000000,)" + lists +
                                 R"(,"launcher":{"version":"1"})")},
        {"no expiry", doc(R"("format":1,"release":3,)" + lists + R"(,"launcher":{"version":"1"})")},
        {"no list", doc(R"("format":1,"release":3,"expires":1,"launcher":{"version":"1"})")},
        {"a list digest that is no digest",
         doc(R"("format":1,"release":3,"expires":1,"client_files":{"sha256":"AB","size":1},)"
             R"("launcher":{"version":"1"})")},
        {"a build without its digest",
         doc(R"("format":1,"release":3,"expires":1,)" + lists +
             R"(,"launcher":{"version":"1","url":"https://x.example.org/b.exe"})")},
        {"a mirror that is no https origin", doc(ok + R"(,"mirrors":["http://m.example.org"])")},
        {"a mirror with credentials", doc(ok + R"(,"mirrors":["https://u:p@m.example.org"])")},
        {"a cache that is a number", doc(ok + R"(,"caches":[1])")},
        {"a next that names no list", doc(ok + R"(,"next":{"client_files":{}})")},
    };
    for (const auto& [name, text] : cases) {
        Result<Release> read = readRelease(text);
        EXPECT_FALSE(read.ok()) << name;
        if (!read.ok()) {
            EXPECT_EQ(read.error().code(), ErrorCode::BadAnswer) << name;
        }
    }
}

// A release signed by `key`, through `links` (each signed by the key before it).
ReleaseEnvelope signedBy(const test::KeyPair& root, const std::vector<test::KeyPair>& chain,
                         const Release& release = sampleRelease()) {
    ReleaseEnvelope envelope{.document = writeRelease(release)};
    // Each round signs the document with the next key and has the key before it vouch for that
    // one. For {k1, k2} the calls are k1 vouched for by k0, then k2 vouched for by k1; the trusted
    // key passed in stays the root's throughout.
    std::string previous = root.privatePem;
    for (const test::KeyPair& next : chain) {
        Status err = signEnvelope(envelope, root.publicHex, next.privatePem, previous);
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which does not
        // compile in a function that returns an envelope.
        EXPECT_TRUE(err.ok()) << err.error().text();
        previous = next.privatePem;
    }
    // Without a rotation the loop signs nothing, so the root key signs the document itself and no
    // earlier key is needed.
    if (chain.empty()) {
        Status err = signEnvelope(envelope, root.publicHex, root.privatePem);
        EXPECT_TRUE(err.ok()) << err.error().text();
    }
    return envelope;
}

TEST(ReleaseSignature, OnlyTheChainFromTheTrustedKeyToTheSignerVerifies) {
    const test::KeyPair k0 = test::newKeyPair(), k1 = test::newKeyPair(), k2 = test::newKeyPair(),
                        other = test::newKeyPair();
    struct Case {
        const char* name;
        // A function, so the envelope is built when its case runs and a case can alter it after
        // signing.
        std::function<ReleaseEnvelope()> make;
        std::string trusted;
        bool verifies;
    };
    const Case cases[] = {
        {"signed by the built-in key", [&] { return signedBy(k0, {}); }, k0.publicHex, true},
        {"rotated once, known the old key", [&] { return signedBy(k0, {k1}); }, k0.publicHex, true},
        {"rotated twice, known the middle key",
         [&] {
             // The launcher knows k1, the middle of k0, k1, k2, so verification has to start
             // partway along the chain and not at its first key.
             return signedBy(k0, {k1, k2});
         },
         k1.publicHex, true},
        {"rotated, known the new key", [&] { return signedBy(k0, {k1}); }, k1.publicHex, true},
        {"rotated to k1, then an old-key release", [&] { return signedBy(k0, {}); }, k1.publicHex,
         false},
        {"another key", [&] { return signedBy(other, {}); }, k0.publicHex, false},
        {"another key rotated to from nowhere", [&] { return signedBy(other, {k1}); }, k0.publicHex,
         false},
        {"unsigned", [&] { return ReleaseEnvelope{.document = writeRelease(sampleRelease())}; },
         k0.publicHex, false},
        {"the document changed after signing",
         [&] {
             ReleaseEnvelope e = signedBy(k0, {});
             // The signature still belongs to release 7 while the document now says 8.
             e.document = writeRelease(sampleRelease(8));
             return e;
         },
         k0.publicHex, false},
        {"a link's key swapped",
         [&] {
             ReleaseEnvelope e = signedBy(k0, {k1});
             // k0 vouched for k1's key, not for the one now standing in the link.
             e.keys[0].key = other.publicHex;
             return e;
         },
         k0.publicHex, false},
        {"a signature that is no base64",
         [&] {
             ReleaseEnvelope e = signedBy(k0, {});
             e.signature = "AAAA";
             return e;
         },
         k0.publicHex, false},
    };
    for (const Case& c : cases) {
        ReleaseEnvelope envelope = c.make();
        // What is served is read back from its text, as the launcher reads it.
        Result<ReleaseEnvelope> served = readEnvelope(writeEnvelope(envelope));
        // The tampered and unsigned envelopes must still read as envelopes, so that a refusal
        // comes from `verifyEnvelope` and not from the parser.
        ASSERT_TRUE(served.ok()) << c.name;
        Result<std::string> signer = verifyEnvelope(served.value(), c.trusted);
        EXPECT_EQ(signer.ok(), c.verifies) << c.name;
        if (!signer.ok()) {
            EXPECT_EQ(signer.error().code(), ErrorCode::SignatureInvalid) << c.name;
        }
    }
}

TEST(ReleaseSignature, TheToolRefusesToSignWithAKeyLaunchersDoNotTrust) {
    const test::KeyPair k0 = test::newKeyPair(), k1 = test::newKeyPair(),
                        other = test::newKeyPair();
    ReleaseEnvelope envelope{.document = writeRelease(sampleRelease())};
    EXPECT_FALSE(signEnvelope(envelope, k0.publicHex, other.privatePem).ok());
    // A rotation needs the key the releases are signed with now.
    EXPECT_FALSE(signEnvelope(envelope, k0.publicHex, k1.privatePem, other.privatePem).ok());
    // Neither refused call left a signature behind.
    EXPECT_TRUE(envelope.signature.empty());
    ASSERT_TRUE(signEnvelope(envelope, k0.publicHex, k1.privatePem, k0.privatePem).ok());
    // Signed again later with the new key alone: the chain is kept as it is.
    ASSERT_TRUE(signEnvelope(envelope, k0.publicHex, k1.privatePem, k0.privatePem).ok());
    // The same rotation signed twice adds one link, not two.
    EXPECT_EQ(envelope.keys.size(), 1u);
    EXPECT_TRUE(verifyEnvelope(envelope, k0.publicHex).ok());
}

class ReleaseJudgement : public ::testing::Test, public test::TempDirFixture {
protected:
    std::string served(const Release& release, const std::vector<test::KeyPair>& chain = {}) {
        return writeEnvelope(signedBy(k0, chain, release));
    }
    // Stands for the key built into the launcher. GoogleTest makes a new fixture object for each
    // test, so no two tests share it.
    const test::KeyPair k0 = test::newKeyPair();
};

TEST_F(ReleaseJudgement, ANumberNeverGoesBackAndAnExpiredReleaseIsRefused) {
    ReleaseState none;
    Result<AcceptedRelease> first =
        judgeRelease(served(sampleRelease(7)), none, k0.publicPem, kNow);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_EQ(first.value().state.highest, 7u);
    EXPECT_EQ(first.value().state.key, k0.publicHex);
    // Each case is judged against this one state, with 7 as the highest number. Accepting release
    // 8 therefore does not change what the cases after it meet.
    const ReleaseState seen = first.value().state;

    Release expired = sampleRelease(9);
    // One second past, under a number higher than the one taken, so only the expiry can be the
    // reason for the refusal.
    expired.expires = kNow - 1;
    Release otherSeven = sampleRelease(7);
    // Number 7 again with different content: comparing numbers alone would let it through.
    otherSeven.mirrors.clear();
    struct Case {
        const char* name;
        std::string served;
        // Empty when the release is to be accepted.
        std::optional<ErrorCode> refusal;
    };
    const Case cases[] = {
        {"the same release again", served(sampleRelease(7)), std::nullopt},
        {"a later one", served(sampleRelease(8)), std::nullopt},
        {"an older one, signed", served(sampleRelease(6)), ErrorCode::Refused},
        {"another release under the number taken", served(otherSeven), ErrorCode::Refused},
        {"expired", served(expired), ErrorCode::Refused},
        {"unsigned", writeEnvelope({.document = writeRelease(sampleRelease(8))}),
         ErrorCode::SignatureInvalid},
        {"not a release", "<html>", ErrorCode::BadAnswer},
    };
    for (const Case& c : cases) {
        Result<AcceptedRelease> judged = judgeRelease(c.served, seen, k0.publicPem, kNow);
        EXPECT_EQ(judged.ok(), !c.refusal) << c.name;
        if (!judged.ok() && c.refusal) {
            EXPECT_EQ(judged.error().code(), *c.refusal) << c.name;
        }
    }
}

TEST_F(ReleaseJudgement, ARotatedKeyIsKeptAndTheOldOneNoLongerServes) {
    const test::KeyPair k1 = test::newKeyPair();
    Result<AcceptedRelease> rotated =
        judgeRelease(served(sampleRelease(3), {k1}), {}, k0.publicPem, kNow);
    ASSERT_TRUE(rotated.ok()) << rotated.error().text();
    // From here on the remembered key is k1, although `judgeRelease` is still given k0 as the
    // built-in one.
    EXPECT_EQ(rotated.value().state.key, k1.publicHex);
    ASSERT_TRUE(saveReleaseState("state", rotated.value().state).ok());
    ReleaseState kept = loadReleaseState("state");
    EXPECT_EQ(kept, rotated.value().state);
    // A later release signed by the old key alone (stolen, say) is no longer taken.
    Result<AcceptedRelease> old = judgeRelease(served(sampleRelease(4)), kept, k0.publicPem, kNow);
    // Release 4 is newer than the 3 taken and has not expired, which leaves the key as the only
    // reason to refuse it.
    ASSERT_FALSE(old.ok());
    EXPECT_EQ(old.error().code(), ErrorCode::SignatureInvalid);
    // The same number passes once the envelope carries the link to k1 and k1's signature.
    EXPECT_TRUE(judgeRelease(served(sampleRelease(4), {k1}), kept, k0.publicPem, kNow).ok());
}

TEST_F(ReleaseJudgement, AStateFileThatIsNotOursStartsAfresh) {
    // The last text is valid JSON with the right field names, but its number is a string.
    for (const char* text : {"", "{", "[]", R"({"highest":"7","key":"","envelope":""})"}) {
        test::writeFile("state", text);
        // An unreadable state is no error: it loads as the empty state, the same as a missing
        // file.
        EXPECT_EQ(loadReleaseState("state"), ReleaseState{}) << text;
    }
    EXPECT_EQ(loadReleaseState("missing"), ReleaseState{});
}

TEST(NamedRecords, OnlyTheExactBytesAreTheNamedRecord) {
    const std::string list = R"({"files":{"a":"b"}})";
    NamedRecord named{digestOfBytes(list), list.size()};
    EXPECT_TRUE(isNamedRecord(list, named));
    // One byte more, 20 against the 19 named: both size and digest differ.
    EXPECT_FALSE(isNamedRecord(list + " ", named));
    // Still 19 bytes, so only the digest can tell this list from the named one.
    EXPECT_FALSE(isNamedRecord(R"({"files":{"a":"c"}})", named));
}

}  // namespace
}  // namespace launcher
