/*
 * Turns an indexed client folder and a release description into the JSON records launchers fetch,
 * and writes them out. exportRecords gathers a Publication (description, keys, number, indexes,
 * news), stores the files by digest and hands it to writeContent, which asks publish for the texts
 * and puts them on disk. publish makes the file lists before the release document, since that
 * document holds their digests and sizes. What carries over from one export to the next is the
 * release.json and description.json left in the export folder.
 */
#include "published_records.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/crypto/file_digest.h"
#include "core/crypto/hex.h"
#include "core/crypto/sha256.h"
#include "core/net/http_client.h"
#include "core/net/protocol.h"
#include "file_store.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

// Seconds in a day, the unit Publication::now counts in: with now at 1000000 and 30 days, the
// release expires at 3592000.
constexpr std::int64_t kDay = 86400;

// Works on the text alone: the host is not compared with anything, and whether the file exists is
// left to buildFileOf.
std::optional<fs::path> underStatic(const std::string& url, const fs::path& staticDir) {
    if (staticDir.empty() || url.empty()) return std::nullopt;
    // "https://host:port/builds/x.exe" -> "builds/x.exe"
    std::size_t scheme = url.find("://");
    std::size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) return std::nullopt;
    std::string relative = url.substr(path + 1);
    // "builds/x.exe?v=2" becomes "builds/x.exe"; with neither mark find_first_of returns npos and
    // substr keeps the whole text.
    relative = relative.substr(0, relative.find_first_of("?#"));
    if (!keyStaysInside(relative)) return std::nullopt;
    return staticDir / fs::path(relative);
}

// commit() comes last, so a failed write returns before the new text takes the place of the old
// file.
Status writeWhole(const fs::path& path, const std::string& text) {
    Result<AtomicFile> file = AtomicFile::create(path, {.mode = 0644, .syncToDisk = true});
    if (!file.ok()) return file.error();
    if (Status err = file.value().write(text); !err.ok()) return err;
    return file.value().commit();
}

// Covers the exact bytes of the text, so the same string must be written later: one added newline
// would change both digest and size.
NamedRecord named(const std::string& text) {
    return NamedRecord{digestOfBytes(text), text.size()};
}

// The block indexes go first: a list must not name one that is not there yet.
Status writeBlockIndexes(const fs::path& contentDir, const FileIndex& files) {
    std::error_code ec;
    fs::create_directories(contentDir / "blocks", ec);
    if (ec) return Error::fromCode("mkdir " + (contentDir / "blocks").string(), ec);
    for (const auto& [key, file] : files) {
        if (!file.blocks) continue;
        // The name is the digest of the client file described, the same one clientFilesRecord puts
        // after kBlocksPath, so keys with equal content share one index.
        if (Status err = writeWhole(contentDir / "blocks" / file.digest, *file.blocks); !err.ok())
            return err;
    }
    return Status::Ok();
}

// Each entry brings its own line break, so the result goes straight after a message ending in a
// colon; an empty list adds nothing.
std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += "\n  " + line;
    return text;
}

}  // namespace

// A named buildFile decides alone: when it is not a regular file the answer is none, with no
// second try through the URL.
std::optional<fs::path> buildFileOf(const ReleaseDescription& d, const fs::path& staticDir) {
    std::error_code ec;
    if (!d.buildFile.empty())
        return fs::is_regular_file(d.buildFile, ec) ? std::optional(fs::path(d.buildFile))
                                                    : std::nullopt;
    std::optional<fs::path> file = underStatic(d.buildUrl, staticDir);
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    return file;
}

// A build counts as checkable when its file is here or a digest is already recorded. Failing both,
// needsDigest decides whether that is an error or a warning.
AnnouncementReview reviewAnnouncement(const ReleaseDescription& d, const fs::path& staticDir,
                                      bool needsDigest) {
    AnnouncementReview review;
    const bool otherVersion = d.version != builtLauncherVersion();
    const bool build = buildFileOf(d, staticDir).has_value();
    if (!d.buildUrl.empty() && !build && d.buildSha256.empty() && !needsDigest)
        review.warnings.push_back("no digest for the build " + d.buildUrl +
                                  " (it is not under --static): only launchers that check no "
                                  "release take it");
    else if (!d.buildUrl.empty() && !build && d.buildSha256.empty())
        review.errors.push_back(
            "the build " + d.buildUrl + " is not here to take its digest from (not under " +
            (staticDir.empty() ? std::string("--static") : staticDir.string()) +
            ", and no --build FILE): launchers could not check it and every launcher of "
            "another version would fail to update");
    // The two findings above need a build URL and this one needs none, so a call yields at most
    // one finding.
    if (otherVersion && d.buildUrl.empty())
        review.errors.push_back(
            "--version " + d.version + " announces a launcher version other than this tree's (" +
            builtLauncherVersion() +
            ") with no --build-url: every launcher would try to update itself and fail. A new "
            "client version needs neither --version nor --build-url");
    return review;
}

Result<ReleaseDescription> withBuildDigest(ReleaseDescription d, const fs::path& staticDir) {
    if (d.buildUrl.empty()) {
        // A digest left from an earlier build would otherwise go into the version record, and be
        // signed, with no build to go with it.
        d.buildSha256.clear();
        return d;
    }
    // Bytes that are here win over the recorded digest, so a build replaced under the same URL
    // gets its new digest.
    if (std::optional<fs::path> file = buildFileOf(d, staticDir)) {
        Result<std::string> digest = digestOfPath(*file);
        if (!digest.ok()) return Error::wrap("the build " + file->string(), digest.error());
        d.buildSha256 = digest.value();
    }
    // Stricter than reviewAnnouncement, which only asks that the text is not empty: a recorded
    // digest that is malformed stops here.
    if (!isDigestText(d.buildSha256))
        return Error("the build " + d.buildUrl + " is not here to take its digest from");
    return d;
}

Result<std::string> versionRecord(const ReleaseDescription& d, const std::string& releaseKeyPem) {
    nlohmann::json record = {{"version", d.version}, {"url", d.buildUrl}};
    if (!d.mirrors.empty()) record["mirrors"] = d.mirrors;
    if (!d.buildSha256.empty()) record["sha256"] = d.buildSha256;
    // Without a digest there is nothing to vouch for, so the record stays unsigned even when a key
    // is given.
    if (!releaseKeyPem.empty() && !d.buildSha256.empty()) {
        // Launchers check this very text, so the order and the single newline are fixed. The URL
        // and mirrors are outside it and can change without altering the signature.
        Result<std::string> signature =
            signEd25519(releaseKeyPem, d.version + "\n" + d.buildSha256);
        if (!signature.ok()) return Error::wrap("--release-key", signature.error());
        record["signature"] = signature.value();
    }
    return record.dump();
}

std::string clientFilesRecord(const FileIndex& index, const std::vector<std::string>& playerOwned) {
    // Made objects explicitly because a default json value is null: an empty client must give {}
    // and not null.
    nlohmann::json files = nlohmann::json::object();
    nlohmann::json sizes = nlohmann::json::object();
    nlohmann::json blocks = nlohmann::json::object();
    for (const auto& [key, file] : index) {
        files[key] = file.digest;
        sizes[key] = file.size;
        if (file.blocks) blocks[key] = kBlocksPath + file.digest;
    }
    nlohmann::json record{{"files", files}, {"sizes", sizes}, {"blocks", blocks}};
    // Only files the list names: a mark kept for a file gone from the client says nothing.
    nlohmann::json owned = nlohmann::json::array();
    // Follows the order of playerOwned, while the objects above are sorted by key, so reordering
    // the marks alone changes the record's digest.
    for (const std::string& key : playerOwned)
        if (index.count(key)) owned.push_back(key);
    if (!owned.empty()) record["player_owned"] = owned;
    return record.dump();
}

// A news file that cannot be read counts as no news and does not fail the export; its text is
// passed on without being parsed.
std::string newsRecord(const fs::path& newsFile) {
    return newsFile.empty() ? "[]" : readSmallFile(newsFile).valueOr("[]");
}

Result<FileIndex> indexForExport(const fs::path& clientDir, const std::string& which) {
    // Problems are collected over the whole folder, so the operator sees them together and not one
    // per run.
    std::vector<std::string> problems;
    FileIndex files = indexClientFolder(clientDir, &problems);
    // A file left out would be missing at every player: the operator mends it first.
    if (problems.empty()) return files;
    return Error(which + " files no launcher could fetch, nothing exported:" + lines(problems));
}

Result<PublishedRecords> publish(const Publication& p) {
    PublishedRecords records;
    records.clientFiles = clientFilesRecord(p.client, p.description.playerOwned);
    // The same playerOwned marks serve both lists; each list drops the keys its own index lacks.
    if (p.next) records.nextClientFiles = clientFilesRecord(*p.next, p.description.playerOwned);
    Result<std::string> version = versionRecord(p.description, p.releaseKeyPem);
    if (!version.ok()) return version.error();
    records.version = version.value();

    Release release;
    release.number = p.number;
    release.expires = p.now + std::int64_t{p.description.expiresDays} * kDay;
    release.clientFiles = named(records.clientFiles);
    release.launcher = {p.description.version, p.description.buildUrl, p.description.buildSha256};
    // A build whose digest is not known is none the release can vouch for.
    if (!isDigestText(release.launcher.sha256)) release.launcher = {p.description.version, "", ""};
    if (records.nextClientFiles) release.next = named(*records.nextClientFiles);
    release.mirrors = p.description.mirrors;
    release.caches = p.description.caches;
    ReleaseEnvelope envelope{.document = writeRelease(release), .keys = p.keys};
    if (!p.releaseKeyPem.empty()) {
        // The signer can stand in as root only while no rotation is carried: after one, the
        // signing key need not be the key launchers were built with, so root is passed on empty.
        std::string root = p.rootKeyHex;
        if (root.empty() && p.keys.empty())
            root = ed25519PublicKeyHexOfPrivate(p.releaseKeyPem).valueOr("");
        if (Status err = signEnvelope(envelope, root, p.releaseKeyPem); !err.ok())
            return Error::wrap("--release-key", err.error());
    }
    records.release = writeEnvelope(envelope);
    return records;
}

Status writeContent(const fs::path& contentDir, const Publication& p) {
    // Made before any folder is created, so a key that cannot sign fails with contentDir
    // untouched.
    Result<PublishedRecords> records = publish(p);
    if (!records.ok()) return records.error();
    std::error_code ec;
    fs::create_directories(contentDir, ec);
    if (ec) return Error::fromCode("mkdir " + contentDir.string(), ec);
    if (Status err = writeBlockIndexes(contentDir, p.client); !err.ok()) return err;
    const fs::path nextList = contentDir / "next-client-files.json";
    if (p.next) {
        if (Status err = writeBlockIndexes(contentDir, *p.next); !err.ok()) return err;
        if (Status err = writeWhole(nextList, *records.value().nextClientFiles); !err.ok())
            return err;
    } else {
        // Launchers that read none remove what they fetched ahead.
        fs::remove(nextList, ec);
        // Removing a file that is not there sets no error, so ec reports a real failure here.
        if (ec) return Error::fromCode("remove " + nextList.string(), ec);
    }
    // Array order is write order: release.json stays last because it names the lists by digest and
    // must not appear before them.
    const std::pair<const char*, const std::string*> files[] = {
        {"client-files.json", &records.value().clientFiles},
        {"news.json", &p.news},
        {"version.json", &records.value().version},
        {"release.json", &records.value().release}};
    for (const auto& [name, text] : files)
        if (Status err = writeWhole(contentDir / name, *text); !err.ok()) return err;
    return Status::Ok();
}

// A missing, unreadable or malformed release all count as none, and no signature is checked here.
std::optional<ReleaseEnvelope> releaseIn(const fs::path& contentDir) {
    Result<std::string> text = readSmallFile(contentDir / "release.json", kReleaseBodyLimit);
    if (!text.ok()) return std::nullopt;
    Result<ReleaseEnvelope> envelope = readEnvelope(text.value());
    if (!envelope.ok()) return std::nullopt;
    return envelope.value();
}

Result<std::string> publicKeyHexIn(const fs::path& file) {
    // No file named is a success with empty text, which lets publish choose the root; a named file
    // that cannot be read is an error.
    if (file.empty()) return std::string();
    Result<std::string> text = readSmallFile(file);
    if (!text.ok()) return Error::wrap("the release public key", text.error());
    Result<std::string> hex = ed25519PublicKeyHex(text.value());
    if (!hex.ok()) return Error::wrap("the release public key " + file.string(), hex.error());
    return hex;
}

Status exportRecords(const ServerOptions& o) {
    Result<ReleaseDescription> base = readDescription(o.exportDir / "description.json");
    if (!base.ok()) return base.error();
    ReleaseDescription description = applyOptions(base.value(), o);
    // needsDigest keeps its default of true, under which no warning is produced, so reading the
    // errors is enough.
    AnnouncementReview review = reviewAnnouncement(description, o.staticDir);
    if (!review.errors.empty())
        return Error("the release would stop every player, nothing exported:" +
                     lines(review.errors));
    Result<ReleaseDescription> withDigest = withBuildDigest(description, o.staticDir);
    if (!withDigest.ok()) return withDigest.error();

    Publication p{.description = withDigest.value(), .now = std::time(nullptr)};
    // Zero stands for no release yet, so a first export gets number 1. With release 7 there the
    // default is 8, a requested 7 is refused and 12 is accepted.
    std::uint64_t before = 0;
    if (std::optional<ReleaseEnvelope> previous = releaseIn(o.exportDir)) {
        // The rotations are carried even when the document inside the envelope cannot be read.
        p.keys = previous->keys;
        if (Result<Release> r = readRelease(previous->document); r.ok()) before = r.value().number;
    }
    p.number = o.releaseNumber.value_or(before + 1);
    if (p.number <= before)
        return Error("release " + std::to_string(p.number) + " is not above the one in " +
                     o.exportDir.string() + " (" + std::to_string(before) +
                     "): launchers that took it would refuse this one");
    Result<std::string> root = publicKeyHexIn(o.releasePublicKeyFile);
    if (!root.ok()) return root.error();
    p.rootKeyHex = root.value();
    if (!o.releaseKeyFile.empty()) {
        Result<std::string> key = readSmallFile(o.releaseKeyFile);
        if (!key.ok()) return Error::wrap("--release-key", key.error());
        p.releaseKeyPem = key.value();
    }
    Result<FileIndex> client = indexForExport(o.clientDir, "client");
    if (!client.ok()) return client.error();
    p.client = std::move(client.value());
    if (!o.nextClientDir.empty()) {
        Result<FileIndex> next = indexForExport(o.nextClientDir, "next client");
        if (!next.ok()) return next.error();
        // Compares with p.client, since `client` has been moved from by now.
        if (next.value() == p.client)
            return Error("--next-client " + o.nextClientDir.string() +
                         " is the client already live: nothing to announce");
        p.next = std::move(next.value());
    }
    p.news = newsRecord(o.newsFile);

    const fs::path store = o.storeDir.empty() ? o.exportDir / "files" : o.storeDir;
    // Files enter the store before the records that name their digests are written, so a failure
    // here leaves the old records standing.
    if (Status err = storeFiles(store, o.clientDir, p.client, StoreWay::Link); !err.ok())
        return err;
    if (p.next) {
        if (Status err = storeFiles(store, o.nextClientDir, *p.next, StoreWay::Link); !err.ok())
            return err;
    }
    if (Status err = writeContent(o.exportDir, p); !err.ok()) return err;
    if (p.releaseKeyPem.empty())
        std::cerr << "launcher_server: release " << p.number
                  << " is not signed: launchers built with a release key take it only once it "
                     "is (launcher_server --sign)\n";
    // Written last and with the computed digest: the next export starts from it, so a failed one
    // leaves the earlier description in force.
    return writeDescription(o.exportDir / "description.json", p.description);
}

}  // namespace launcher::server
