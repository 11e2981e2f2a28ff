/*
 * Builds the JSON records launchers read, either as strings for the running server or as files for
 * a plain web server. buildFile maps the announced address to a file on disk; both the review and
 * the version record rest on it, so they agree on whether there is a build. An export reviews the
 * announcement, computes the version record and the client index, and then writes. The writing
 * order matters: what a list refers to is in place before the list, and the version record comes
 * last.
 */
#include "published_records.h"

#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/crypto/file_digest.h"
#include "core/net/protocol.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace launcher::server {

namespace fs = std::filesystem;

std::optional<fs::path> buildFile(const ServerOptions& o) {
    if (o.staticDir.empty() || o.buildUrl.empty()) return std::nullopt;
    // "https://host:port/builds/x.exe" -> "builds/x.exe"
    std::size_t scheme = o.buildUrl.find("://");
    std::size_t path = o.buildUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) return std::nullopt;
    std::string relative = o.buildUrl.substr(path + 1);
    relative = relative.substr(0, relative.find_first_of("?#"));
    // Must come before the join: "../x" would climb out of the static folder, and joining an
    // absolute path replaces the left side altogether.
    if (!keyStaysInside(relative)) return std::nullopt;
    fs::path file = o.staticDir / fs::path(relative);
    if (!fs::is_regular_file(file)) return std::nullopt;
    return file;
}

AnnouncementReview reviewAnnouncement(const ServerOptions& o) {
    AnnouncementReview review;
    const bool otherVersion = o.version != builtLauncherVersion();
    const bool build = buildFile(o).has_value();
    // Holds even when the version is this tree's own: a build address that should be served from
    // --static but has no file there is an error in any case.
    if (!o.buildUrl.empty() && !o.staticDir.empty() && !build)
        review.errors.push_back("--build-url " + o.buildUrl + " names no file under --static " +
                                o.staticDir.string() +
                                ": every launcher of another version would fail to update");
    if (otherVersion && o.buildUrl.empty())
        review.errors.push_back(
            "--version " + o.version + " announces a launcher version other than this tree's (" +
            builtLauncherVersion() +
            ") with no --build-url: every launcher would try to update itself and fail. A new "
            "client version needs neither --version nor --build-url");
    // Limited to the case without --static, because with it a missing build is already an error
    // above.
    if (otherVersion && !o.buildUrl.empty() && !build && o.staticDir.empty())
        review.warnings.push_back(
            "no \"sha256\" for the announced build (it is not under "
            "--static): launchers cannot check what they download");
    if (otherVersion && !o.buildUrl.empty() && o.updateSigningKeyFile.empty())
        review.warnings.push_back(
            "the announced build is not signed (--update-signing-key): launchers built with "
            "LAUNCHER_UPDATE_PUBLIC_KEY refuse it");
    return review;
}

Result<std::string> versionRecord(const ServerOptions& o) {
    // "url" is present even when no build is announced, then as an empty string.
    nlohmann::json record = {{"version", o.version}, {"url", o.buildUrl}};
    if (!o.mirrors.empty()) record["mirrors"] = o.mirrors;
    std::optional<fs::path> build = buildFile(o);
    if (build) {
        Result<std::string> digest = digestOfPath(*build);
        if (!digest.ok()) return digest.error();
        record["sha256"] = digest.value();
    }
    // Comes after the digest, because the signature covers it: for version 1.4.0 the signed text
    // is "1.4.0", a newline and the digest text. Changing this layout would invalidate the check
    // in launchers already installed.
    if (!o.updateSigningKeyFile.empty()) {
        if (!build) {
            return Error(
                "--update-signing-key: the build that --build-url names is not under --static");
        }
        // Read on each call and not kept, so a reload picks up a replaced key file.
        Result<std::string> key = readSmallFile(o.updateSigningKeyFile);
        if (!key.ok()) return key.error();
        Result<std::string> signature =
            signEd25519(key.value(), o.version + "\n" + record["sha256"].get<std::string>());
        if (!signature.ok()) return Error::wrap("--update-signing-key", signature.error());
        record["signature"] = signature.value();
    }
    return record.dump();
}

std::string clientFilesRecord(const FileIndex& index) {
    // Created as objects explicitly: a default json value is null, and an empty folder would then
    // be listed as null instead of {}.
    nlohmann::json files = nlohmann::json::object();
    nlohmann::json sizes = nlohmann::json::object();
    nlohmann::json blocks = nlohmann::json::object();
    for (const auto& [key, file] : index) {
        files[key] = file.digest;
        sizes[key] = file.size;
        // The same path that the server's block route matches and, by its last part, the name
        // writeBlockIndexes gives the file.
        if (file.blocks) blocks[key] = kBlocksPath + file.digest;
    }
    return nlohmann::json{{"files", files}, {"sizes", sizes}, {"blocks", blocks}}.dump();
}

std::string newsRecord(const ServerOptions& o) {
    // A news file that cannot be read counts as no news rather than as a failure, both when
    // serving and when exporting.
    return o.newsFile.empty() ? "[]" : readSmallFile(o.newsFile).valueOr("[]");
}

namespace {

// The path shows the new text only after commit; a failed write returns before it, so the earlier
// file stays. Mode 0644 lets a web server running under another account read the result.
Status writeWhole(const fs::path& path, const std::string& text) {
    Result<AtomicFile> file = AtomicFile::create(path, {.mode = 0644, .syncToDisk = true});
    if (!file.ok()) return file.error();
    if (Status err = file.value().write(text); !err.ok()) return err;
    return file.value().commit();
}

}  // namespace

Result<FileIndex> indexForExport(const fs::path& clientDir, const std::string& which) {
    std::vector<std::string> problems;
    FileIndex files = indexClientFolder(clientDir, &problems);
    // A file left out would be missing at every player: the operator mends it first.
    if (problems.empty()) return files;
    // Collects all the problems into one error, a line each, so that they can be mended in one go.
    std::string lines;
    for (const std::string& p : problems) lines += "\n  " + p;
    return Error(which + " files no launcher could fetch, nothing exported:" + lines);
}

namespace {

// The block indexes go first: a list must not name one that is not there yet.
Status writeBlockIndexes(const fs::path& exportDir, const FileIndex& files) {
    std::error_code ec;
    fs::create_directories(exportDir / "blocks", ec);
    if (ec) return Error::fromCode("mkdir " + (exportDir / "blocks").string(), ec);
    for (const auto& [key, file] : files) {
        if (!file.blocks) continue;
        // Named by digest, so two keys with the same content write the same bytes to the same
        // name, and an index that the earlier list still refers to is not disturbed.
        if (Status err = writeWhole(exportDir / "blocks" / file.digest, *file.blocks); !err.ok())
            return err;
    }
    return Status::Ok();
}

// The next version's list, or none: launchers that read none remove what they fetched
// ahead.
Status writeNextList(const ServerOptions& o) {
    const fs::path record = o.exportDir / "next-client-files.json";
    if (o.nextClientDir.empty()) {
        std::error_code ec;
        // Removing a file that is not there sets no error, so exporting repeatedly without a next
        // version succeeds.
        fs::remove(record, ec);
        if (ec) return Error::fromCode("remove " + record.string(), ec);
        return Status::Ok();
    }
    Result<FileIndex> next = indexForExport(o.nextClientDir, "next client");
    if (!next.ok()) return next.error();
    // The next version has files of its own, so its block indexes are written here, ahead of its
    // list.
    if (Status err = writeBlockIndexes(o.exportDir, next.value()); !err.ok()) return err;
    return writeWhole(record, clientFilesRecord(next.value()));
}

}  // namespace

Status exportRecords(const ServerOptions& o) {
    AnnouncementReview review = reviewAnnouncement(o);
    if (!review.errors.empty()) {
        std::string lines;
        for (const std::string& e : review.errors) lines += "\n  " + e;
        return Error("the version record would stop every player, nothing exported:" + lines);
    }
    std::error_code ec;
    fs::create_directories(o.exportDir, ec);
    if (ec) return Error::fromCode("mkdir " + o.exportDir.string(), ec);
    // The version record and the client index are computed before anything is written, so a
    // failure in either leaves the records of an earlier export as they were.
    Result<std::string> version = versionRecord(o);
    if (!version.ok()) return version.error();
    Result<FileIndex> files = indexForExport(o.clientDir, "client");
    if (!files.ok()) return files.error();
    if (Status err = writeBlockIndexes(o.exportDir, files.value()); !err.ok()) return err;
    if (Status err = writeNextList(o); !err.ok()) return err;
    if (Status err =
            writeWhole(o.exportDir / "client-files.json", clientFilesRecord(files.value()));
        !err.ok()) {
        return err;
    }
    if (Status err = writeWhole(o.exportDir / "news.json", newsRecord(o)); !err.ok()) return err;
    // Last, so that a new launcher version is announced only when the other records are in place;
    // a failure earlier leaves the old announcement standing.
    return writeWhole(o.exportDir / "version.json", version.value());
}

}  // namespace launcher::server
