/*
 * Checks a server folder laid out for nginx and writes what it finds to a stream, counting only
 * the problems. The entry point at the end completes the options, gives up early if the client or
 * content folder is missing, then runs the checks in turn: file permissions, the client folder
 * against the exported list, the announced build, and the mirrors. The two exported JSON records
 * are read once and handed to the later checks, and a check is skipped when a record it needs
 * could not be read. One findings object passes through every step, so its count decides both the
 * closing line and the return value.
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
#include <vector>

#include "client_index.h"
#include "core/crypto/file_digest.h"
#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"
#include "core/net/protocol.h"
#include "core/net/records.h"
#include "core/net/server_clock.h"
#include "platform/file.h"
#include "published_records.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

// Who nginx's workers run as: a user and the groups it is in.
struct Reader {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// Looks the user up in the system's account database. An unknown name gives nullopt, which the
// caller turns into a warning instead of a failed check.
std::optional<Reader> readerNamed(const std::string& name) {
    passwd* pw = getpwnam(name.c_str());
    if (pw == nullptr) return std::nullopt;
    Reader r{pw->pw_uid, {}};
    // getgrouplist takes the room available in n and leaves the number of groups there. For a user
    // in 70 groups the first call returns -1 and sets n to 70; the list is then resized to 70 and
    // the second call fills it.
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (getgrouplist(name.c_str(), pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        getgrouplist(name.c_str(), pw->pw_gid, groups.data(), &n);
    }
    // Cuts the list to the groups really found. With 3 groups, the 61 unused entries would
    // otherwise stay as group id 0, and mayRead would count the user as a member of root's group.
    groups.resize(static_cast<std::size_t>(std::max(n, 0)));
    r.groups = groups;
    return r;
}

// Whether `r` may read (or, for a folder, enter) `path`, by its owner, group and mode.
bool mayRead(const Reader& r, const fs::path& path) {
    // stat follows symbolic links, so a link is judged by the file it points to. A path that
    // cannot be examined counts as unreadable.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (r.uid == 0) return true;
    // A folder needs both bits: read to list it and execute to reach what is inside.
    bool folder = S_ISDIR(st.st_mode);
    mode_t owner = folder ? (S_IRUSR | S_IXUSR) : S_IRUSR;
    mode_t group = folder ? (S_IRGRP | S_IXGRP) : S_IRGRP;
    mode_t other = folder ? (S_IROTH | S_IXOTH) : S_IROTH;
    // As in the kernel, only the first class that matches counts: owner, then group, then the
    // rest. An owner facing mode 0044 is refused although everyone else may read, so these tests
    // must keep their order and must not fall through.
    if (st.st_uid == r.uid) return (st.st_mode & owner) == owner;
    if (std::find(r.groups.begin(), r.groups.end(), st.st_gid) != r.groups.end())
        return (st.st_mode & group) == group;
    return (st.st_mode & other) == other;
}

// Prints findings as they come and counts the problems. Warnings and ok lines leave the count
// alone, so a set-up with warnings can still pass.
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
        // With 8 entries this prints five lines and then "and 3 more", and the count rises by 8.
        // An empty list prints nothing, so callers may pass their list without testing it first.
        for (std::size_t i = 0; i < all.size() && i < 5; ++i) problem(kind + ": " + all[i]);
        if (all.size() > 5) {
            out_ << "problem: " << kind << ": and " << all.size() - 5 << " more\n";
            // The first five were already counted by problem(), so only the rest is added here.
            problems_ += static_cast<int>(all.size() - 5);
        }
    }
    int count() const { return problems_; }

private:
    std::ostream& out_;
    int problems_ = 0;
};

// Reports its own failure before returning nullopt, so the caller only has to skip the checks that
// need the record.
std::optional<nlohmann::json> readRecord(const fs::path& file, Findings& f) {
    Result<std::string> text = readSmallFile(file, std::size_t{256} * 1024 * 1024);
    if (!text.ok()) {
        f.problem(file.string() + " cannot be read: " + text.error().text() +
                  " (launcher_server --export writes it)");
        return std::nullopt;
    }
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, tested
    // on the next line. An array or a bare number is refused too, since the later checks look
    // fields up by name.
    nlohmann::json record = nlohmann::json::parse(text.value(), nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
        f.problem(file.string() + " is not a record");
        return std::nullopt;
    }
    return record;
}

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
    // The recursive iterator yields only what lies below the folder, so the folder itself is
    // tested separately.
    if (!mayRead(*reader, client)) unreadable.push_back(client.string());
    // Subfolders are tested as well as files, because a closed folder blocks everything in it.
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
    // Starts as every regular file found, with its size. Listed keys are taken out further down,
    // so what remains is on disk but not in the list.
    std::map<std::string, std::uint64_t> onDisk;
    std::vector<std::string> refused;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(client, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // The key is the path below the client folder with forward slashes, the form the list
        // uses: ROOT/client/data/a.bin becomes data/a.bin.
        std::string key = it->path().lexically_relative(client).generic_string();
        if (std::optional<std::string> why = keyRefusal(key)) refused.push_back(key + ": " + *why);
        // Only a warning, as such a file can still be served to players on other systems.
        if (std::optional<std::string> why = windowsRefusal(key))
            f.warning(key + ": " + *why + ": players on Windows cannot have it");
        onDisk[key] = it->file_size(ec);
    }
    f.problems(refused, "a key no launcher can ask for");
    std::vector<std::string> stale;
    const nlohmann::json sizes = list.value("sizes", nlohmann::json::object());
    const nlohmann::json files = list.value("files", nlohmann::json::object());
    for (const auto& [key, digest] : files.items()) {
        auto disk = onDisk.find(key);
        if (disk == onDisk.end())
            stale.push_back(key + " is listed but not in client/");
        else if (sizes.contains(key) && sizes[key].is_number_unsigned() &&
                 sizes[key].get<std::uint64_t>() != disk->second)
            stale.push_back(key + " has another size than listed");
        if (disk != onDisk.end()) onDisk.erase(disk);
    }
    f.problems(stale, "the records are older than client/ (export again)");
    // If the list names a and b while the folder holds b and c, a has been reported as stale, b
    // was erased as matched, and c is left for this warning.
    for (const auto& [key, size] : onDisk) f.warning(key + " is in client/ but not listed");
    if (refused.empty() && stale.empty()) f.ok("the records match client/");
}

void checkBuild(const ServerOptions& o, const fs::path& root, const nlohmann::json& version,
                Findings& f) {
    // The record's version and URL replace those in the options, so the review judges what was
    // exported, not what this command line says.
    ServerOptions announced = o;
    announced.version = version.value("version", "");
    announced.buildUrl = version.value("url", "");
    announced.staticDir = root / "static";
    AnnouncementReview review = reviewAnnouncement(announced);
    for (const std::string& e : review.errors) f.problem(e);
    for (const std::string& w : review.warnings) f.warning(w);
    std::optional<fs::path> build = buildFile(announced);
    if (!build) {
        // Errors from the review were already printed as problems; an ok line beside them would
        // contradict them.
        if (review.errors.empty()) f.ok("no launcher build is announced beyond this one");
        return;
    }
    Result<std::string> digest = digestOfPath(*build);
    std::string listed = version.value("sha256", "");
    // Without a sha256 in the record it is enough that the build can be read and hashed.
    if (!digest.ok() || (!listed.empty() && digest.value() != listed))
        f.problem("the announced build " + build->string() +
                  " is not the one the record's "
                  "sha256 names: export again");
    else
        f.ok("the announced build " + build->string() + " is there");
}

// A body kept in memory, for the checks of a mirror.
class Kept : public BodySink {
public:
    Status begin(const ResponseHead& h) override {
        head = h;
        return Status::Ok();
    }
    Status write(std::string_view piece) override {
        body.append(piece);
        return Status::Ok();
    }
    ResponseHead head;
    std::string body;
};

// Compares a mirror with the local content folder in two steps: every block index byte for byte,
// then one signed download of a client file.
void checkMirror(const ServerOptions& o, const std::string& mirror, const fs::path& content,
                 const nlohmann::json& list, Findings& f) {
    ServerSettings settings;
    settings.baseUrl = mirror;
    settings.signingKey = o.signingKey;
    settings.stallTimeout = std::chrono::seconds(20);
    if (!o.caFile.empty()) settings.extraCaPem = readSmallFile(o.caFile).valueOr("");
    HttpClient client(settings);
    std::vector<std::string> wrong;
    bool reached = false;
    const nlohmann::json blocks = list.value("blocks", nlohmann::json::object());
    for (const auto& [key, path] : blocks.items()) {
        if (!path.is_string()) continue;
        Result<Response> got = client.get(mirror + path.get<std::string>(), std::size_t{64} << 20);
        // No answer at all ends the checks of this mirror, so one cause is not repeated for each
        // index. An answer with another status than 200 is gathered in the list of wrong ones
        // instead.
        if (!got.ok()) {
            f.problem("mirror " + mirror +
                      " cannot be reached as a launcher does: " + got.error().text() +
                      (o.caFile.empty() ? "" : " (trusted: the system roots and --ca)"));
            return;
        }
        reached = true;
        // What follows the common prefix in the path is also the file's name in content/blocks.
        std::string digest = path.get<std::string>().substr(std::string(kBlocksPath).size());
        Result<std::string> ours =
            readSmallFile(content / "blocks" / digest, std::size_t{64} << 20);
        if (got.value().head.code != 200 || !ours.ok() || got.value().body != ours.value())
            wrong.push_back(key + " (" + got.value().head.statusText + ")");
        if (std::optional<std::int64_t> date = parseHttpDate(got.value().head.date)) {
            // Positive when the mirror is ahead: a mirror at 12:10:00 while this machine has
            // 12:00:00 gives 600. This machine's clock is the reference, so it has to be right
            // itself.
            std::int64_t apart = *date - static_cast<std::int64_t>(std::time(nullptr));
            if (apart > kSignatureWindowSeconds || apart < -kSignatureWindowSeconds)
                f.problem("mirror " + mirror + "'s clock is " + std::to_string(apart) +
                          " s off: its signature check would refuse the launchers");
        }
    }
    f.problems(wrong, "mirror " + mirror + " lacks the block index of");
    // One file, the smallest, fetched as a launcher does: signed, and its digest checked.
    std::optional<std::pair<std::string, std::uint64_t>> smallest;
    const nlohmann::json sizes = list.value("sizes", nlohmann::json::object());
    // The smallest file keeps the trial download short. The comparison is strict, so among equal
    // sizes the first key stays: a=10, b=4, c=4 picks b.
    for (const auto& [key, size] : sizes.items())
        if (size.is_number_unsigned() &&
            (!smallest || size.get<std::uint64_t>() < smallest->second))
            smallest = {key, size.get<std::uint64_t>()};
    if (!smallest) return;
    if (o.signingKey.empty()) {
        f.warning("no signing key given (--signing-key-file, --signing-key): the files mirror " +
                  mirror + " sends are not checked");
        return;
    }
    std::string expected =
        list.value("files", nlohmann::json::object()).value(smallest->first, std::string());
    Status got = downloadAndInstall(client, downloadUrl(mirror, smallest->first),
                                    (fs::temp_directory_path() / "launcher-check.bin").string(),
                                    {.expectedDigest = expected});
    // The error code overload keeps remove from throwing when it fails; the result of the download
    // is judged afterwards either way.
    std::error_code ec;
    fs::remove(fs::temp_directory_path() / "launcher-check.bin", ec);
    if (!got.ok())
        f.problem("mirror " + mirror + " does not serve " + smallest->first +
                  " as listed: " + got.error().text());
    else if (wrong.empty() && reached)
        f.ok("mirror " + mirror + " serves what the records name");
    else if (wrong.empty())
        f.ok("mirror " + mirror + " serves " + smallest->first + " as listed");
}

}  // namespace

int checkSetup(const ServerOptions& given, std::ostream& out) {
    ServerOptions o = given;
    // A key given directly wins over the key file. Only line ends are stripped from the file's
    // text, so "abc\r\n" becomes "abc" while trailing spaces stay part of the key.
    if (o.signingKey.empty() && !o.signingKeyFile.empty()) {
        std::string key = readSmallFile(o.signingKeyFile).valueOr("");
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        o.signingKey = key;
    }
    Findings f(out);
    const fs::path root = o.checkRoot;
    const fs::path client = root / "client", content = root / "content";
    // Both folders are tested before giving up, so one run names everything missing. The later
    // checks walk and read these folders and need them to exist.
    for (const fs::path& folder : {client, content}) {
        if (!fs::is_directory(folder)) f.problem(folder.string() + " is not there");
    }
    if (f.count() > 0) return f.count();
    checkReaders(o, client, f);
    std::optional<nlohmann::json> list = readRecord(content / "client-files.json", f);
    std::optional<nlohmann::json> version = readRecord(content / "version.json", f);
    if (list) checkFiles(client, *list, f);
    if (version) checkBuild(o, root, *version, f);
    // Needs both records: the version record names the mirrors, and the file list says what they
    // must serve.
    if (list && version && version->contains("mirrors") && (*version)["mirrors"].is_array()) {
        for (const auto& mirror : (*version)["mirrors"])
            if (mirror.is_string()) checkMirror(o, mirror.get<std::string>(), content, *list, f);
    }
    out << (f.count() == 0
                ? "the set-up is ready for players\n"
                : std::to_string(f.count()) + " problem(s) to mend before players see them\n");
    return f.count();
}

}  // namespace launcher::server
