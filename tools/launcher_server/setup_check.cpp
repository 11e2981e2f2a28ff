/*
 * Checks a release folder, and a server if one is named, before players depend on them, and writes
 * each finding as a line of ok, warning or problem. The options are first resolved to one target:
 * the folder to check and, inside an operator's root, the live release beside it. Local checks
 * come first: file permissions, the file list against the disk, the announced build, the release's
 * signature, number and expiry. Then the server, the mirrors and the caches are asked for parts of
 * that release. The checks share one collector, whose count of problems is the result; warnings do
 * not add to it.
 */
#include "setup_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <vector>

#include "client_index.h"
#include "core/crypto/file_digest.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"
#include "core/net/protocol.h"
#include "core/net/records.h"
#include "core/net/server_clock.h"
#include "core/net/signed_request.h"
#include "core/release/release.h"
#include "core/release/release_trust.h"
#include "core/texts/figures.h"
#include "operator_root.h"
#include "platform/file.h"
#include "published_records.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

// An expiry closer than this is a warning: the operator re-signs before it comes.
constexpr std::int64_t kExpiryWarning = std::int64_t{30} * 86400;

// Who nginx's workers run as: a user and the groups it is in.
struct Reader {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

std::optional<Reader> readerNamed(const std::string& name) {
    passwd* pw = getpwnam(name.c_str());
    if (pw == nullptr) return std::nullopt;
    Reader r{pw->pw_uid, {}};
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // When the buffer is too small the call returns -1 and sets n to the number needed: a user in
    // 70 groups fails with 64 slots, the buffer grows to 70 and the second call fills it.
    if (getgrouplist(name.c_str(), pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        getgrouplist(name.c_str(), pw->pw_gid, groups.data(), &n);
    }
    // Cuts the list to the groups actually found. The unused slots hold 0, which is the root
    // group, and would give the reader rights it does not have.
    groups.resize(static_cast<std::size_t>(std::max(n, 0)));
    r.groups = groups;
    return r;
}

// Whether `r` may read (or, for a folder, enter) `path`, by its owner, group and mode.
bool mayRead(const Reader& r, const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (r.uid == 0) return true;
    // A folder needs its execute bit besides the read bit, hence both are tested together: mode
    // 0744 lets others list it but not enter, and fails for them.
    bool folder = S_ISDIR(st.st_mode);
    mode_t owner = folder ? (S_IRUSR | S_IXUSR) : S_IRUSR;
    mode_t group = folder ? (S_IRGRP | S_IXGRP) : S_IRGRP;
    mode_t other = folder ? (S_IROTH | S_IXOTH) : S_IROTH;
    // Only one class of bits applies, the first that matches, as in the kernel: with mode 0604 and
    // a reader in the file's group, the group bits refuse, though others may read.
    if (st.st_uid == r.uid) return (st.st_mode & owner) == owner;
    if (std::find(r.groups.begin(), r.groups.end(), st.st_gid) != r.groups.end())
        return (st.st_mode & group) == group;
    return (st.st_mode & other) == other;
}

// Writes findings as they come and counts the problems, which decide the result of the whole
// check. It keeps a reference to the stream, which must outlive it.
class Findings {
public:
    explicit Findings(std::ostream& out) : out_(out) {}
    void ok(const std::string& what) { out_ << "ok: " << what << "\n"; }
    void warning(const std::string& what) { out_ << "warning: " << what << "\n"; }
    void problem(const std::string& what) {
        out_ << "problem: " << what << "\n";
        ++problems_;
    }
    // Many of one kind: the first few, then how many more.
    void problems(const std::vector<std::string>& all, const std::string& kind) {
        // Eight entries give five lines and "and 3 more", and the count still rises by eight: five
        // through problem(), three by hand below.
        for (std::size_t i = 0; i < all.size() && i < 5; ++i) problem(kind + ": " + all[i]);
        if (all.size() > 5) {
            out_ << "problem: " << kind << ": and " << all.size() - 5 << " more\n";
            problems_ += static_cast<int>(all.size() - 5);
        }
    }
    int count() const { return problems_; }

private:
    std::ostream& out_;
    int problems_ = 0;
};

std::optional<nlohmann::json> readRecord(const fs::path& file, Findings& f) {
    Result<std::string> text = readSmallFile(file, std::size_t{256} * 1024 * 1024);
    if (!text.ok()) {
        f.problem(file.string() + " cannot be read: " + text.error().text() +
                  " (launcher_server --prepare or --export writes it)");
        return std::nullopt;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value instead of being
    // thrown. An array or a bare number is refused as well, since the checks look up fields by
    // name.
    nlohmann::json record = nlohmann::json::parse(text.value(), nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
        f.problem(file.string() + " is not a record");
        return std::nullopt;
    }
    return record;
}

// Judges by owner, groups and mode bits, so the check need not run as the nginx user. Without such
// an account on this machine it gives up with a warning, not a problem.
void checkReaders(const ServerOptions& o, const fs::path& client, Findings& f) {
    std::optional<Reader> reader = readerNamed(o.nginxUser);
    if (!reader) {
        f.warning("no user " + o.nginxUser +
                  " here (--nginx-user): what nginx may read is not checked");
        return;
    }
    if (!o.signingKeyFile.empty()) {
        if (!mayRead(*reader, o.signingKeyFile))
            f.problem("the signing key " + o.signingKeyFile.string() + " cannot be read by " +
                      o.nginxUser + ": every download would fail (500)");
        else
            f.ok("the signing key is readable by " + o.nginxUser);
        // Being readable by nginx is not enough: the key signs requests, so a mode like 0644,
        // which lets other local accounts read it, gets a warning next to the ok.
        struct stat st {};
        if (stat(o.signingKeyFile.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
            f.warning("the signing key is readable by every user of this machine");
    } else {
        f.warning(
            "no --signing-key-file: a key from the environment must reach nginx "
            "(env LAUNCHER_SIGNING_KEY; in nginx.conf, and the variable in its service)");
    }
    std::vector<std::string> unreadable;
    std::error_code ec;
    if (!mayRead(*reader, client)) unreadable.push_back(client.string());
    for (auto it = fs::recursive_directory_iterator(client, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!mayRead(*reader, it->path())) unreadable.push_back(it->path().string());
    if (unreadable.empty())
        f.ok("every client file is readable by " + o.nginxUser);
    else
        f.problems(unreadable, "not readable by " + o.nginxUser + " (nginx answers 403)");
}

// The client folder against the list the export wrote.
void checkFiles(const fs::path& client, const nlohmann::json& list, Findings& f) {
    // What is left in this map after the list has been gone through is on disk but unlisted.
    std::map<std::string, std::uint64_t> onDisk;
    std::vector<std::string> refused;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(client, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Keys are relative to client/ and use forward slashes: client/Data/a.bin becomes
        // "Data/a.bin", the form the list uses.
        std::string key = it->path().lexically_relative(client).generic_string();
        if (std::optional<std::string> why = keyRefusal(key)) refused.push_back(key + ": " + *why);
        onDisk[key] = it->file_size(ec);
    }
    std::vector<std::string> keys;
    keys.reserve(onDisk.size());
    for (const auto& [key, size] : onDisk) keys.push_back(key);
    for (std::string& line : sameFileOnWindows(keys)) refused.push_back(std::move(line));
    f.problems(refused, "a key no launcher can ask for");
    std::vector<std::string> stale;
    // Copies kept in named variables: items() only refers to its object, and a temporary would be
    // gone before the loop ran. A list without the field counts as empty.
    const nlohmann::json sizes = list.value("sizes", nlohmann::json::object());
    const nlohmann::json files = list.value("files", nlohmann::json::object());
    for (const auto& [key, digest] : files.items()) {
        auto disk = onDisk.find(key);
        // A listed size that is missing or not an unsigned number is not held against the file.
        // Where there is one, a file of 120 bytes listed with 100 makes the records stale.
        if (disk == onDisk.end())
            stale.push_back(key + " is listed but not in client/");
        else if (sizes.contains(key) && sizes[key].is_number_unsigned() &&
                 sizes[key].get<std::uint64_t>() != disk->second)
            stale.push_back(key + " has another size than listed");
        if (disk != onDisk.end()) onDisk.erase(disk);
    }
    f.problems(stale, "the records are older than client/ (export again)");
    // Only a warning, and it does not keep the ok line below from being written.
    for (const auto& [key, size] : onDisk) f.warning(key + " is in client/ but not listed");
    if (refused.empty() && stale.empty()) f.ok("the records match client/");
}

// Gives none whether the envelope or the document in it cannot be read; checkRelease, which
// reports the two apart, takes the steps itself.
std::optional<Release> releaseOf(const fs::path& content) {
    std::optional<ReleaseEnvelope> envelope = releaseIn(content);
    if (!envelope) return std::nullopt;
    Result<Release> r = readRelease(envelope->document);
    return r.ok() ? std::optional(r.value()) : std::nullopt;
}

// What is checked: a release folder and, in an operator's root, the live one beside it.
struct Target {
    fs::path folder;
    std::optional<fs::path> live;
    bool inRoot = false;  // a release of an operator's root (then `live` may be none yet)
    fs::path releaseKey;  // the public key the release must be signed with
    fs::path staticDir;
};

// Accepts three forms: an operator's root, a release folder inside such a root, and a folder
// standing alone, which keeps the initial values with no live release.
Target targetOf(const ServerOptions& o) {
    Target t{o.checkRoot, std::nullopt, false, o.releasePublicKeyFile, o.checkRoot / "static"};
    std::error_code ec;
    if (fs::is_directory(o.checkRoot / "releases", ec)) {
        t.inRoot = true;
        t.live = linkedRelease(o.checkRoot, "current");
        // The prepared release is preferred, then the live one. With neither, the path is
        // ROOT/current, and checkSetup is left to report what is missing there.
        t.folder = linkedRelease(o.checkRoot, "prepared")
                       .value_or(t.live.value_or(o.checkRoot / "current"));
        if (t.releaseKey.empty()) t.releaseKey = o.checkRoot / "release-key.pub";
        t.staticDir = o.checkRoot / "static";
    } else if (fs::is_directory(o.checkRoot / "content", ec) && !t.live) {
        // A release folder of a root: its links tell the live one.
        fs::path root = fs::weakly_canonical(o.checkRoot).parent_path().parent_path();
        // With links resolved above, a link to ROOT/releases/7 and that folder itself both lead
        // two levels up to ROOT. Testing for releases/ there keeps a folder standing alone from
        // being taken for part of a root.
        if (fs::is_directory(root / "releases", ec)) {
            t.inRoot = true;
            t.live = linkedRelease(root, "current");
            if (t.releaseKey.empty() && fs::exists(root / "release-key.pub", ec))
                t.releaseKey = root / "release-key.pub";
        }
    }
    return t;
}

// The release: signed by the key launchers trust, above the live one, not about to
// expire, and naming the records beside it.
void checkRelease(const Target& t, Findings& f) {
    const fs::path content = t.folder / "content";
    std::optional<ReleaseEnvelope> envelope = releaseIn(content);
    if (!envelope) {
        f.problem(content.string() + "/release.json cannot be read: prepare the release");
        return;
    }
    Result<Release> release = readRelease(envelope->document);
    if (!release.ok()) {
        f.problem("the release is not readable: " + release.error().text());
        return;
    }
    const Release& r = release.value();
    std::string signer;
    Result<std::string> key = publicKeyHexIn(t.releaseKey);
    // An unsigned release is a problem even without a public key; a signed one with no key to
    // check it against is only a warning, since nothing is known to be wrong.
    if (envelope->signature.empty()) {
        f.problem("release " + std::to_string(r.number) +
                  " is not signed: launchers built with a release key refuse it (sign it)");
    } else if (!key.ok() || key.value().empty()) {
        f.warning("no release public key (--release-public-key): the signature is not checked");
    } else if (Result<std::string> s = verifyEnvelope(*envelope, key.value()); !s.ok()) {
        f.problem(
            "release " + std::to_string(r.number) +
            " is not signed by the release key launchers are built with: " + s.error().text());
    } else {
        signer = s.value();
        f.ok("release " + std::to_string(r.number) + " is signed by the release key");
    }
    // Skipped when the live release is itself the target, as its number cannot be above its own. A
    // live release that cannot be parsed counts as number 0.
    if (t.live && *t.live != t.folder) {
        std::optional<Release> live = releaseOf(*t.live / "content");
        std::uint64_t liveNumber = live ? live->number : 0;
        if (r.number <= liveNumber)
            f.problem("release " + std::to_string(r.number) + " is not above the live one (" +
                      std::to_string(liveNumber) +
                      "): launchers would refuse it; prepare it again");
        else
            f.ok("release " + std::to_string(r.number) + " is above the live one (" +
                 std::to_string(liveNumber) + ")");
    }
    // At the very second of its expiry a release already counts as expired. The warning limit is
    // 2592000 seconds, so 29 days left gives the warning and exactly 30 days does not.
    const std::int64_t now = std::time(nullptr);
    if (r.expires <= now)
        f.problem("release " + std::to_string(r.number) + " expired on " + calendarDate(r.expires) +
                  ": launchers refuse it; prepare and sign a new one");
    else if (r.expires - now < kExpiryWarning)
        f.warning("release " + std::to_string(r.number) + " expires on " + calendarDate(r.expires) +
                  ": prepare and sign a new one before (launchers then refuse updates)");
    Result<std::string> list = readSmallFile(content / "client-files.json", std::size_t{256} << 20);
    if (!list.ok() || !isNamedRecord(list.value(), r.clientFiles))
        f.problem("client-files.json is not the list release " + std::to_string(r.number) +
                  " names: players would refuse it");
    // Read whether or not the release announces anything, as both mismatches count: announced but
    // missing or different is a problem, present but not announced only a warning.
    Result<std::string> next =
        readSmallFile(content / "next-client-files.json", std::size_t{256} << 20);
    if (r.next && (!next.ok() || !isNamedRecord(next.value(), *r.next)))
        f.problem("next-client-files.json is not the announcement the release names");
    if (!r.next && next.ok())
        f.warning(
            "next-client-files.json is there but the release announces nothing: "
            "launchers fetch nothing ahead");
}

void checkBuild(const Target& t, const nlohmann::json& version, Findings& f) {
    ReleaseDescription announced;
    announced.version = version.value("version", "");
    announced.buildUrl = version.value("url", "");
    // The local path of the build is not taken from version.json but from the description kept
    // with the release. An unreadable description leaves it empty, and the build is then looked
    // for under the static folder.
    if (Result<ReleaseDescription> d = readDescription(t.folder / "description.json"); d.ok())
        announced.buildFile = d.value().buildFile;
    AnnouncementReview review = reviewAnnouncement(announced, t.staticDir);
    for (const std::string& e : review.errors) f.problem(e);
    for (const std::string& w : review.warnings) f.warning(w);
    std::optional<fs::path> build = buildFileOf(announced, t.staticDir);
    if (!build) {
        if (review.errors.empty() && announced.buildUrl.empty())
            f.ok("no launcher build is announced beyond this one");
        return;
    }
    Result<std::string> digest = digestOfPath(*build);
    std::string listed = version.value("sha256", "");
    if (!digest.ok() || (!listed.empty() && digest.value() != listed))
        f.problem("the announced build " + build->string() +
                  " is not the one the record's sha256 names: prepare again");
    else
        f.ok("the announced build " + build->string() + " is there");
}

// A body kept in memory, for the checks of a server.
class Kept : public BodySink {
public:
    Status begin(const ResponseHead& h) override {
        head = h;
        return Status::Ok();
    }
    Status write(std::string_view piece) override {
        // The limit is tested before appending, so the body may pass 1 MiB by one piece. Later
        // pieces are dropped but still answered with Ok, which lets the transfer run on: a server
        // that ignores the range and sends a large file does not fill the memory.
        if (body.size() < (std::size_t{1} << 20)) body.append(piece);
        return Status::Ok();
    }
    ResponseHead head;
    std::string body;
};

// One origin as a launcher reaches it.
struct Origin {
    std::string url;
    // More than a label for the messages: checkOrigin asks for files by key only where this is
    // "server".
    const char* kind;  // "server", "mirror", "cache"
    bool signs;
};

HttpClient clientFor(const ServerOptions& o, const std::string& url) {
    ServerSettings settings;
    settings.baseUrl = url;
    settings.signingKey = o.signingKey;
    settings.stallTimeout = std::chrono::seconds(20);
    // Told apart from the players in the servers' logs.
    settings.userAgent = std::string("launcher_server/") + builtLauncherVersion() + " (check)";
    if (!o.caFile.empty()) settings.extraCaPem = readSmallFile(o.caFile).valueOr("");
    return HttpClient(settings);
}

// The first byte of `key` from `origin` at `url`: answered in part, with the listed size.
std::optional<std::string> firstByteWrong(const HttpClient& client, const Origin& origin,
                                          const std::string& url, const fs::path& local,
                                          std::uint64_t size) {
    StreamRequest request =
        origin.signs ? signedRequest(client.settings().signingKey, url, client.signingTime())
                     : StreamRequest{.url = url};
    // One byte tells enough for little traffic: a 206 shows that ranges work, Content-Range gives
    // the full size, and the byte itself is compared with the local file.
    request.headers.push_back("Range: bytes=0-0");
    Kept kept;
    StreamOutcome out = client.stream(request, kept);
    if (!out.responded)
        return "no answer: " +
               (out.transferError.ok() ? std::string("none") : out.transferError.error().text());
    // An empty file has no byte 0 to send in part, so a plain 200 is expected instead of a 206.
    if (size == 0)
        return kept.head.code == 200 ? std::nullopt : std::optional(kept.head.statusText);
    if (kept.head.code != 206) return kept.head.statusText;
    // For a file listed with 1234 bytes this must read "bytes 0-0/1234"; another total means that
    // the origin holds a different file at this address.
    if (kept.head.contentRange != "bytes 0-0/" + std::to_string(size))
        return "another version (" + kept.head.contentRange + ", listed " + std::to_string(size) +
               " bytes)";
    Result<File> file = File::openRegular(local);
    char first = 0;
    if (file.ok()) (void)file.value().read(&first, 1);
    if (kept.body.size() != 1 || kept.body[0] != first) return "other bytes than the release's";
    return std::nullopt;
}

// The files to ask each origin for: the largest, and one chosen at random.
std::vector<std::pair<std::string, std::uint64_t>> sampleFiles(const nlohmann::json& list) {
    std::vector<std::pair<std::string, std::uint64_t>> all;
    const nlohmann::json sizes = list.value("sizes", nlohmann::json::object());
    for (const auto& [key, size] : sizes.items())
        if (size.is_number_unsigned()) all.emplace_back(key, size.get<std::uint64_t>());
    // Without this return, the dereference of largest and the range up to size() - 1 below would
    // both be undefined.
    if (all.empty()) return all;
    auto largest = std::max_element(
        all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::pair<std::string, std::uint64_t>> sample{*largest};
    std::mt19937 random(std::random_device{}());
    // The bounds are inclusive, hence size() - 1. The draw may hit the largest file again, always
    // so in a list of one, and the sample is then a single file.
    auto other = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)];
    if (other.first != largest->first) sample.push_back(other);
    return sample;
}

void checkClock(const Origin& origin, const ResponseHead& head, Findings& f) {
    std::optional<std::int64_t> date = parseHttpDate(head.date);
    if (!date) return;
    // Positive when the origin is ahead: its clock at 1000 and ours at 400 gives 600. An answer
    // without a readable date is passed over in silence.
    std::int64_t apart = *date - static_cast<std::int64_t>(std::time(nullptr));
    if (apart > kSignatureWindowSeconds || apart < -kSignatureWindowSeconds)
        f.problem(std::string(origin.kind) + " " + origin.url + "'s clock is " +
                  std::to_string(apart) + " s off: its signature check would refuse the launchers");
}

// The block indexes the list names, from a mirror.
void checkBlocks(const HttpClient& client, const Origin& origin, const fs::path& content,
                 const nlohmann::json& list, Findings& f) {
    std::vector<std::string> wrong;
    const nlohmann::json blocks = list.value("blocks", nlohmann::json::object());
    for (const auto& [key, path] : blocks.items()) {
        if (!path.is_string()) continue;
        Result<Response> got =
            client.get(origin.url + path.get<std::string>(), std::size_t{64} << 20);
        // The path is the shared prefix followed by the digest, and the digest is also the file's
        // name under content/blocks.
        std::string digest = path.get<std::string>().substr(std::string(kBlocksPath).size());
        Result<std::string> ours =
            readSmallFile(content / "blocks" / digest, std::size_t{64} << 20);
        if (!got.ok()) {
            wrong.push_back(key + " (" + got.error().text() + ")");
            continue;
        }
        if (got.value().head.code != 200 || !ours.ok() || got.value().body != ours.value())
            wrong.push_back(key + " (" + got.value().head.statusText + ")");
    }
    f.problems(wrong, std::string(origin.kind) + " " + origin.url + " lacks the block index of");
}

// `origin` serves what the release names: reachable as a launcher reaches it, in time,
// and the sample files signed by key and by digest, as the release's.
void checkOrigin(const ServerOptions& o, const Origin& origin, const Target& t,
                 const nlohmann::json& list, Findings& f) {
    HttpClient client = clientFor(o, origin.url);
    const fs::path content = t.folder / "content";
    // Any answer counts as reached, whatever its status: this request tests the connection, and
    // its head supplies the date for the clock check.
    Result<Response> reached = client.get(origin.url + kReleasePath, kReleaseBodyLimit);
    if (!reached.ok()) {
        f.problem(std::string(origin.kind) + " " + origin.url +
                  " cannot be reached as a launcher does: " + reached.error().text() +
                  (o.caFile.empty() ? "" : " (trusted: the system roots and --ca)"));
        return;
    }
    checkClock(origin, reached.value().head, f);
    // Signed requests cannot be made without the key, and this returns before the block indexes
    // too. Caches are asked without one and go on.
    if (origin.signs && o.signingKey.empty()) {
        f.warning("no signing key given (--signing-key-file, --signing-key): what " + origin.url +
                  " sends is not checked");
        return;
    }
    checkBlocks(client, origin, content, list, f);
    std::vector<std::string> wrong;
    const nlohmann::json files = list.value("files", nlohmann::json::object());
    // The main server sends by key only what is live; by digest, any release it holds.
    const bool byKey = origin.kind == std::string("server") && (!t.live || *t.live == t.folder);
    for (const auto& [key, size] : sampleFiles(list)) {
        const fs::path local = t.folder / "client" / fs::path(key);
        const std::string digest = files.value(key, std::string());
        std::vector<std::pair<std::string, std::string>> asks = {
            {origin.signs ? "signed, by digest" : "by digest", origin.url + kFilesPath + digest}};
        if (byKey) asks.push_back({"signed, by key", downloadUrl(origin.url, key)});
        for (const auto& [how, url] : asks)
            if (std::optional<std::string> why = firstByteWrong(client, origin, url, local, size)) {
                std::string line = key;
                line.append(" (").append(how).append("): ").append(*why);
                wrong.push_back(std::move(line));
            }
    }
    if (wrong.empty())
        f.ok(std::string(origin.kind) + " " + origin.url + " serves the release's files");
    f.problems(wrong, std::string(origin.kind) + " " + origin.url + " does not serve as listed");
}

// The main server: the live release, and the key nginx checks.
void checkServer(const ServerOptions& o, const Target& t, Findings& f) {
    HttpClient client = clientFor(o, o.serverUrl);
    Result<Response> got = client.get(o.serverUrl + kReleasePath, kReleaseBodyLimit);
    if (!got.ok()) {
        f.problem("the server " + o.serverUrl +
                  " cannot be reached as a launcher does: " + got.error().text());
        return;
    }
    std::optional<Release> served;
    if (got.value().head.code == 200)
        if (Result<ReleaseEnvelope> e = readEnvelope(got.value().body); e.ok())
            if (Result<Release> r = readRelease(e.value().document); r.ok()) served = r.value();
    // Outside a root the checked folder itself stands for the live release. In a root before the
    // first switch this stays empty, and a server without a release is then right.
    std::optional<Release> live;
    if (t.live || !t.inRoot) live = releaseOf(t.live.value_or(t.folder) / "content");
    if (!served && !live)
        f.ok("the server " + o.serverUrl + " serves no release yet: none is live");
    else if (!served)
        f.problem("the server " + o.serverUrl + " serves no release (" +
                  got.value().head.statusText + ")");
    else if (live && served->number != live->number)
        f.problem("the server " + o.serverUrl + " serves release " +
                  std::to_string(served->number) + ", not the live " +
                  std::to_string(live->number) + " (another root? a cache in front of it?)");
    else
        f.ok("the server " + o.serverUrl + " serves the live release " +
             std::to_string(served->number));
    if (o.signingKey.empty()) return;
    // The key "." names no file, so only the signature is put to the test: 403 means it was
    // refused, and any other status, a 404 for instance, raises nothing.
    StreamRequest request =
        signedRequest(o.signingKey, downloadUrl(o.serverUrl, "."), client.signingTime());
    Kept kept;
    if (client.stream(request, kept).responded && kept.head.code == 403)
        f.problem("the server " + o.serverUrl +
                  " refuses requests signed with the signing key given: nginx checks another "
                  "key (its key file, or LAUNCHER_SIGNING_KEY)");
}

}  // namespace

int checkSetup(const ServerOptions& given, std::ostream& out) {
    ServerOptions o = given;
    // A key already in the options wins, and parseOptions may have taken it from the environment.
    // From the file only the first line counts: "new\r\nold" gives "new", and without a line break
    // substr keeps the whole text.
    if (o.signingKey.empty() && !o.signingKeyFile.empty()) {
        std::string key = readSmallFile(o.signingKeyFile).valueOr("");
        key = key.substr(0, key.find_first_of("\r\n"));  // the first of the keys in the file
        o.signingKey = key;
    }
    Findings f(out);
    const Target t = targetOf(o);
    const fs::path client = t.folder / "client", content = t.folder / "content";
    for (const fs::path& folder : {client, content}) {
        if (!fs::is_directory(folder)) f.problem(folder.string() + " is not there");
    }
    // The later checks walk these folders and read from them, so a missing one ends the run here.
    if (f.count() > 0) return f.count();
    checkReaders(o, client, f);
    std::optional<nlohmann::json> list = readRecord(content / "client-files.json", f);
    std::optional<nlohmann::json> version = readRecord(content / "version.json", f);
    if (list) checkFiles(client, *list, f);
    if (version) checkBuild(t, *version, f);
    checkRelease(t, f);
    if (!o.serverUrl.empty()) {
        checkServer(o, t, f);
        // Before the first switch the server serves nothing of any release.
        const bool anyLive = !t.inRoot || t.live.has_value();
        if (list && anyLive) checkOrigin(o, {o.serverUrl, "server", true}, t, *list, f);
    } else {
        f.warning("no --server: the server itself is not asked");
    }
    // Mirrors and caches are named in the release itself, so they are asked even without --server.
    // Both the list and the release must be readable for that; if either is not, it has been
    // reported above.
    if (list) {
        if (std::optional<Release> r = releaseOf(content)) {
            for (const std::string& mirror : r->mirrors)
                checkOrigin(o, {mirror, "mirror", true}, t, *list, f);
            for (const std::string& cache : r->caches)
                checkOrigin(o, {cache, "cache", false}, t, *list, f);
        }
    }
    out << (f.count() == 0
                ? "the set-up is ready for players\n"
                : std::to_string(f.count()) + " problem(s) to mend before players see them\n");
    return f.count();
}

}  // namespace launcher::server
