/*
 * Keeps an operator's root folder, where each client release is a numbered folder under releases/
 * and the links "prepared" and "current" name the next one and the live one. prepareRelease reads
 * the live state, decides a plan from the options, builds the folder under a work name and points
 * "prepared" at it. signRelease signs the records in a content folder, and switchRelease checks
 * what "prepared" names before it moves "current". The steps share no memory, only the disk: the
 * two links, the records and the files stored by digest in files/. A release prepared without a
 * key has to be signed before the switch accepts it.
 */
#include "operator_root.h"

#include <unistd.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/crypto/sha256.h"
#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/release/release.h"
#include "core/release/release_trust.h"
#include "core/texts/figures.h"
#include "file_store.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "published_records.h"
#include "release_description.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

// The whole name must be digits that fit 64 bits: "12" gives 12, while "12a" stops short of the
// end, ".12.tmp" fails at the dot, and a number too large is refused, not cut.
std::optional<std::uint64_t> folderNumber(const std::string& name) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
    return n;
}

// The highest numbered folder under releases/; 0 when none. Work folders (".N.tmp") and
// anything else that is no number are never taken.
std::uint64_t newestFolder(const fs::path& root) {
    std::uint64_t newest = 0;
    std::error_code ec;
    // A releases/ folder that cannot be opened gives an empty walk, so the answer stays 0 and the
    // first folder made is 1.
    for (const auto& entry : fs::directory_iterator(root / "releases", ec))
        if (std::optional<std::uint64_t> n = folderNumber(entry.path().filename().string()))
            newest = std::max(newest, *n);
    return newest;
}

// A prepare cut short left its work folder: nothing names it, it goes.
void removeWorkFolders(const fs::path& root) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "releases", ec)) {
        std::string name = entry.path().filename().string();
        // Both ends are tested, so a numbered folder can't match.
        if (name.starts_with(".") && name.ends_with(".tmp")) fs::remove_all(entry.path(), ec);
    }
}

// Points the root's `link` at `target` (relative to the root) with one rename.
Status relink(const fs::path& root, const std::string& link, const fs::path& target) {
    // A symlink can't be made over an existing name, so the new one is made beside it and renamed
    // over the old. Whoever follows the link finds the old target or the new one, with no moment
    // in between without a link.
    const fs::path work = root / (link + ".next");
    std::error_code ec;
    // A run cut short may have left this name behind, and the link below would then fail. An error
    // here doesn't matter, since the next call sets `ec` afresh.
    fs::remove(work, ec);
    fs::create_directory_symlink(target, work, ec);
    if (ec) return Error::fromCode("link " + work.string(), ec);
    fs::rename(work, root / link, ec);
    if (ec) return Error::fromCode("rename " + work.string() + " to " + link, ec);
    return Status::Ok();
}

// Makes the link directly, without relink's detour, because the folder is still being built and
// nobody reads it. A relative `target` is resolved from `folder`, not from the root.
Status symlinkIn(const fs::path& folder, const fs::path& target, const char* name) {
    std::error_code ec;
    fs::create_directory_symlink(target, folder / name, ec);
    if (ec) return Error::fromCode("link " + (folder / name).string(), ec);
    return Status::Ok();
}

// What the next release builds on: the live release's description, number and key links.
struct Live {
    std::optional<fs::path> folder;  // none before the first switch
    ReleaseDescription description;
    // Stays 0 with no live release, or when its document can't be read; the next one prepared is
    // then release 1.
    std::uint64_t number = 0;
    std::vector<KeyLink> keys;
};

// A description that can't be read is an error and stops the prepare. A missing or unreadable
// release document is not: it leaves the number at 0.
Result<Live> liveOf(const fs::path& root) {
    Live live;
    live.folder = linkedRelease(root, "current");
    // Before the first switch there is no folder, and the reader gets an empty path.
    Result<ReleaseDescription> d =
        readDescription(live.folder ? *live.folder / "description.json" : fs::path());
    if (!d.ok()) return d.error();
    live.description = d.value();
    if (live.folder) {
        if (std::optional<ReleaseEnvelope> envelope = releaseIn(*live.folder / "content")) {
            live.keys = envelope->keys;
            if (Result<Release> r = readRelease(envelope->document); r.ok())
                live.number = r.value().number;
        }
    }
    return live;
}

// Gives "releases/7" for that folder under the root, with forward slashes. The same text is stored
// as the description's `announces`, and planOf turns it back into a path by joining it to the
// root.
std::string folderName(const fs::path& root, const fs::path& folder) {
    return fs::relative(folder, root).generic_string();
}

// What the new release holds: its client (from a folder given, or a release's), the
// next version it announces, and the description.
struct Plan {
    // Compared whole to tell whether two releases hold the same client.
    FileIndex client;
    std::optional<fs::path> clientSource;  // a new client version, copied into the store
    std::optional<fs::path> nextFolder;    // the release whose client is announced
    // Set together with nextFolder: the list goes into the records, the folder only into the
    // next-client link.
    std::optional<FileIndex> next;
    // Still without a freshly computed build digest; prepareRelease fills that in on its own copy.
    ReleaseDescription description;
};

// The launcher build of `from` with the rest of `live`: a roll-back or the announced
// version brings its own build back.
ReleaseDescription withBuildOf(ReleaseDescription live, const ReleaseDescription& from) {
    // The four build fields move together, because a digest fits only the file and version it was
    // made from. Everything else stays live's, `announces` included, so the caller clears that.
    live.version = from.version;
    live.buildUrl = from.buildUrl;
    live.buildFile = from.buildFile;
    live.buildSha256 = from.buildSha256;
    return live;
}

// Picks the client from the first source that applies: a folder given, then an earlier or
// announced release, then the live client. The first two return at once, so announcing and
// withdrawing are looked at only when the live client is kept.
Result<Plan> planOf(const ServerOptions& o, const fs::path& root, const Live& live) {
    Plan plan;
    plan.description = applyOptions(live.description, o);
    // Cleared for every path; only the last part of the function sets it again. A new client or a
    // roll-back therefore starts with no announcement.
    plan.description.announces.clear();
    auto liveClient = [&]() -> Result<FileIndex> {
        if (!live.folder) return Error("no release is live yet: the first one needs --client");
        return indexOfRelease(*live.folder);
    };
    if (!o.clientDir.empty()) {
        Result<FileIndex> client = indexForExport(o.clientDir, "client");
        if (!client.ok()) return client.error();
        if (live.folder) {
            // Only a live list that can be read and is equal refuses the folder. An unreadable one
            // doesn't keep a new client from being prepared.
            Result<FileIndex> now = indexOfRelease(*live.folder);
            if (now.ok() && now.value() == client.value())
                return Error("--client " + o.clientDir.string() + " is the live client (" +
                             folderName(root, *live.folder) +
                             "): a typing slip? Without --client the live client is kept");
        }
        plan.client = std::move(client.value());
        // Tells makeFolder to copy the files into the store before linking them.
        plan.clientSource = o.clientDir;
        return plan;
    }
    std::optional<fs::path> from;
    if (!o.fromRelease.empty()) {
        // A relative path counts from the root, not from the working directory: "releases/3" means
        // that folder in this root.
        from = o.fromRelease.is_absolute() ? o.fromRelease : root / o.fromRelease;
        if (!fs::is_directory(*from / "client")) return Error("no release in " + from->string());
    } else if (o.announced) {
        // Checked first because joining an empty name to the root would give the root itself.
        if (live.description.announces.empty())
            return Error("the live release announces no next version");
        from = root / live.description.announces;
    }
    if (from) {
        Result<FileIndex> client = indexOfRelease(*from);
        if (!client.ok()) return client.error();
        Result<ReleaseDescription> theirs = readDescription(*from / "description.json");
        if (!theirs.ok()) return theirs.error();
        // Options are applied after the old build is put back, so a build named on the command
        // line still wins over the one the release brings.
        plan.description = applyOptions(withBuildOf(live.description, theirs.value()), o);
        plan.description.announces.clear();
        plan.client = std::move(client.value());
        return plan;
    }
    Result<FileIndex> client = liveClient();
    if (!client.ok()) return client.error();
    plan.client = std::move(client.value());
    if (o.announce) {
        // Read before this run moves the link, so it names the release prepared earlier. If it
        // equals the live folder, that release has already been switched to.
        std::optional<fs::path> candidate = linkedRelease(root, "prepared");
        if (!candidate || candidate == live.folder)
            return Error("no release is prepared beside the live one to announce");
        Result<FileIndex> next = indexOfRelease(*candidate);
        if (!next.ok()) return next.error();
        if (next.value() == plan.client)
            return Error(folderName(root, *candidate) +
                         " holds the live client: nothing to announce");
        plan.next = std::move(next.value());
        plan.nextFolder = *candidate;
        plan.description.announces = folderName(root, *candidate);
    } else if (!o.withdraw) {
        // The live announcement stays unless it is withdrawn.
        if (!live.description.announces.empty()) {
            // The announced list is read again from its own folder. If that can't be read the
            // prepare fails, so an announcement isn't dropped without the operator asking for it.
            Result<FileIndex> next = indexOfRelease(root / live.description.announces);
            if (!next.ok()) return next.error();
            plan.next = std::move(next.value());
            plan.nextFolder = root / live.description.announces;
            plan.description.announces = live.description.announces;
        }
    }
    return plan;
}

// The release the newest folder holds, when it is the one this plan would make.
bool alreadyPrepared(const fs::path& folder, const Plan& plan) {
    // Anything unreadable counts as no match, and a new folder is made instead of reusing this
    // one. The announced client is compared by its folder name in the description, not by its
    // list.
    Result<ReleaseDescription> d = readDescription(folder / "description.json");
    Result<FileIndex> client = indexOfRelease(folder);
    if (!d.ok() || !client.ok() || client.value() != plan.client) return false;
    ReleaseDescription wanted = plan.description;
    wanted.buildSha256 = d.value().buildSha256;  // computed when it was prepared
    return d.value() == wanted;
}

// Builds the release in `stage`, out of sight until the caller renames it; on failure the caller
// removes it. The store is filled first because the client folder consists of hard links into it.
Status makeFolder(const fs::path& root, const fs::path& stage, const Plan& plan,
                  const Publication& p) {
    std::error_code ec;
    // Leftovers must go: linkClient wants a client folder that doesn't exist yet, and the symlinks
    // below would fail on names already taken.
    fs::remove_all(stage, ec);
    fs::create_directories(stage, ec);
    if (ec) return Error::fromCode("mkdir " + stage.string(), ec);
    // Without a source the client comes from an earlier release, and its files are expected in the
    // store already.
    if (plan.clientSource) {
        if (Status err =
                storeFiles(root / "files", *plan.clientSource, plan.client, StoreWay::Copy);
            !err.ok())
            return err;
    }
    if (Status err = linkClient(root / "files", plan.client, stage / "client"); !err.ok())
        return err;
    // Relative to the work folder, which lies as deep as the final one: from releases/.8.tmp and
    // from releases/8 alike, ../../static is the root's static, so the rename breaks no link.
    if (Status err = symlinkIn(stage, "../../static", "static"); !err.ok()) return err;
    if (Status err = symlinkIn(stage, "../../files", "files"); !err.ok()) return err;
    if (plan.nextFolder) {
        // The announced release is a neighbour under releases/, so in release folder 8 the link
        // reads ../7/client.
        fs::path next = fs::path("..") / plan.nextFolder->filename() / "client";
        if (Status err = symlinkIn(stage, next, "next-client"); !err.ok()) return err;
    }
    if (Status err = writeContent(stage / "content", p); !err.ok()) return err;
    // Writes the publication's description, not the plan's, so that the build digest is kept for
    // alreadyPrepared to read back.
    return writeDescription(stage / "description.json", p.description);
}

// No file given is no error: the empty key means unsigned, and prepareRelease then tells the
// operator to sign. A file given but unreadable is an error.
Result<std::string> readKeyFile(const fs::path& file) {
    if (file.empty()) return std::string();
    Result<std::string> key = readSmallFile(file);
    if (!key.ok()) return Error::wrap("the release key", key.error());
    return key;
}

// For display only; comparisons use the whole digest.
std::string shortHex(const std::string& hex) {
    return hex.substr(0, 16);
}

// One line of what a release names, for the operator who signs or switches it.
std::string summary(const Release& r) {
    std::string text = "release " + std::to_string(r.number) + ": client list " +
                       shortHex(r.clientFiles.sha256) + " (" + std::to_string(r.clientFiles.size) +
                       " bytes), launcher " + r.launcher.version;
    if (!r.launcher.url.empty())
        text += " from " + r.launcher.url + " (sha256 " + shortHex(r.launcher.sha256) + ")";
    text += r.next ? ", announces the next list " + shortHex(r.next->sha256) : ", announces none";
    for (const std::string& m : r.mirrors) text += ", mirror " + m;
    for (const std::string& c : r.caches) text += ", cache " + c;
    return text + ", expires " + calendarDate(r.expires);
}

// The records in `content` are the ones `r` names.
Status recordsNamed(const fs::path& content, const Release& r, const std::string& signerHex) {
    // Ties the files on disk to the signed document, which only names them by digest and size. The
    // list may be up to 256 MiB.
    Result<std::string> list = readSmallFile(content / "client-files.json", std::size_t{256} << 20);
    if (!list.ok() || !isNamedRecord(list.value(), r.clientFiles))
        return Error("client-files.json is not the list the release names: prepare again");
    Result<std::string> next =
        readSmallFile(content / "next-client-files.json", std::size_t{256} << 20);
    // Works both ways: a named next list must be there and match, and when none is named the file
    // must not be there either.
    if (r.next ? !next.ok() || !isNamedRecord(next.value(), *r.next) : next.ok())
        return Error("next-client-files.json is not the announcement the release names");
    // A failed read is carried on as a failed record, so one test below covers a missing, a
    // malformed and a differing file.
    Result<std::string> version = readSmallFile(content / "version.json");
    Result<LauncherVersion> record = version.ok() ? readLauncherVersion(version.value())
                                                  : Result<LauncherVersion>(version.error());
    if (!record.ok() || record.value().Version != r.launcher.version ||
        record.value().URL != r.launcher.url || record.value().Sha256 != r.launcher.sha256)
        return Error("version.json is not the build record the release names: prepare again");
    // Launchers from before releases check the build record's own signature.
    if (!r.launcher.url.empty() &&
        !verifyEd25519(signerHex, r.launcher.version + "\n" + r.launcher.sha256,
                       record.value().Signature)
             .ok())
        return Error("version.json's build is not signed with the release key: sign again");
    return Status::Ok();
}

}  // namespace

// None when the link is missing, isn't a link or points at no folder. The path is normalized
// because callers compare two of these to see whether "prepared" and "current" name the same
// release.
std::optional<fs::path> linkedRelease(const fs::path& root, const char* link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(root / link, ec);
    if (ec) return std::nullopt;
    fs::path folder = target.is_absolute() ? target : root / target;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder.lexically_normal();
}

// Rebuilds the index from the records the release published, without reading or hashing the client
// files themselves.
Result<FileIndex> indexOfRelease(const fs::path& folder) {
    const fs::path content = folder / "content";
    Result<std::string> text = readSmallFile(content / "client-files.json", std::size_t{256} << 20);
    if (!text.ok()) return Error::wrap("the list of " + folder.string(), text.error());
    Result<FileList> list = readFileList(text.value());
    if (!list.ok() || !list.value().Files)
        return Error("the list of " + folder.string() + " cannot be read");
    FileIndex index;
    for (const auto& [key, digest] : *list.value().Files) {
        // Size 0 stays when the list gives none for this file.
        IndexedFile file{digest, 0, nullptr};
        if (auto size = list.value().Sizes.find(key); size != list.value().Sizes.end())
            file.size = size->second;
        if (list.value().Blocks.count(key)) {
            // Block indexes are stored by the file's digest, not its key. One that is listed but
            // can't be read fails the whole index, so it isn't lost on the way into the next
            // release.
            Result<std::string> blocks =
                readSmallFile(content / "blocks" / digest, std::size_t{64} << 20);
            if (!blocks.ok())
                return Error::wrap("the block index of " + key + " in " + folder.string(),
                                   blocks.error());
            file.blocks = std::make_shared<const std::string>(std::move(blocks.value()));
        }
        index[key] = std::move(file);
    }
    return index;
}

// Leaves "current" alone. A failed run may leave files in the store, but under their digests,
// where a later run finds and uses them.
Status prepareRelease(const ServerOptions& o, std::ostream& out) {
    const fs::path root = o.prepareRoot;
    std::error_code ec;
    for (const char* folder : {"releases", "files", "static"}) {
        fs::create_directories(root / folder, ec);
        if (ec) return Error::fromCode("mkdir " + (root / folder).string(), ec);
    }
    // Starts with an empty list; news the operator has already written is never overwritten.
    if (!fs::exists(root / "news.json", ec)) {
        Result<AtomicFile> news = AtomicFile::create(root / "news.json", {.mode = 0644});
        if (!news.ok()) return news.error();
        if (Status err = news.value().write("[]\n"); !err.ok()) return err;
        if (Status err = news.value().commit(); !err.ok()) return err;
    }
    // Removes every work folder, also one in use, so two prepares must not run on the same root at
    // once.
    removeWorkFolders(root);
    Result<Live> live = liveOf(root);
    if (!live.ok()) return live.error();
    Result<Plan> plan = planOf(o, root, live.value());
    if (!plan.ok()) return plan.error();
    const fs::path staticDir = root / "static";
    AnnouncementReview review = reviewAnnouncement(plan.value().description, staticDir);
    if (!review.errors.empty()) return Error(review.errors.front());

    const std::uint64_t newest = newestFolder(root);
    const fs::path newestPath = root / "releases" / std::to_string(newest);
    // 0 means no folder at all. The live folder isn't reused, because switchRelease would have
    // nothing to switch to.
    if (newest > 0 && newestPath != live.value().folder &&
        alreadyPrepared(newestPath, plan.value())) {
        out << "releases/" << newest << " is prepared already, with the same client and "
            << "release: sign it, check it and switch to it\n";
        // Set again even so, since the link may be missing or name another release.
        return relink(root, "prepared", fs::path("releases") / std::to_string(newest));
    }
    Result<ReleaseDescription> description = withBuildDigest(plan.value().description, staticDir);
    if (!description.ok()) return description.error();
    Result<std::string> key = readKeyFile(o.releaseKeyFile);
    if (!key.ok()) return key.error();
    // A missing or unreadable public key is let pass here as empty; switchRelease is where it
    // becomes a condition.
    Result<std::string> rootKey = publicKeyHexIn(root / "release-key.pub");
    // The release number follows the live release, not the folders: with release 5 live and
    // folders up to 9, releases/10 holds release 6. Two folders prepared in a row thus share a
    // number, and once one is live the other is refused.
    Publication p{.client = plan.value().client,
                  .next = plan.value().next,
                  .description = description.value(),
                  .number = live.value().number + 1,
                  .news = newsRecord(root / "news.json"),
                  .keys = live.value().keys,
                  .releaseKeyPem = key.value(),
                  .rootKeyHex = rootKey.valueOr(""),
                  .now = std::time(nullptr)};
    const std::string name = std::to_string(newest + 1);
    const fs::path stage = root / "releases" / ("." + name + ".tmp");
    if (Status err = makeFolder(root, stage, plan.value(), p); !err.ok()) {
        fs::remove_all(stage, ec);
        return err;
    }
    // The finished folder appears under its number in one step, and only then is "prepared"
    // pointed at it, so the link never names a half-built release.
    fs::rename(stage, root / "releases" / name, ec);
    if (ec) return Error::fromCode("rename " + stage.string(), ec);
    if (Status err = relink(root, "prepared", fs::path("releases") / name); !err.ok()) return err;
    out << "prepared releases/" << name << ": release " << p.number << ", " << p.client.size()
        << " files"
        << (plan.value().nextFolder ? ", announcing " + folderName(root, *plan.value().nextFolder)
                                    : std::string())
        << (p.releaseKeyPem.empty() ? "; sign it (--sign), check it, then switch to it\n"
                                    : "; check it, then switch to it\n");
    return Status::Ok();
}

// Every check comes before the one change, the relink near the end, so a refusal leaves the live
// release as it was.
Status switchRelease(const fs::path& root, std::ostream& out) {
    std::optional<fs::path> prepared = linkedRelease(root, "prepared");
    if (!prepared) return Error("no release is prepared in " + root.string());
    std::optional<fs::path> live = linkedRelease(root, "current");
    const std::string name = folderName(root, *prepared);
    if (live == prepared) {
        out << name << " is live already\n";
        return Status::Ok();
    }
    Result<std::string> rootKey = publicKeyHexIn(root / "release-key.pub");
    if (!rootKey.ok()) return rootKey.error();
    if (rootKey.value().empty() || !fs::exists(root / "release-key.pub"))
        return Error("no release-key.pub in " + root.string() +
                     ": put there the public release key launchers are built with");
    std::optional<ReleaseEnvelope> envelope = releaseIn(*prepared / "content");
    if (!envelope) return Error(name + " holds no release");
    // Gives back the key that signed, which recordsNamed needs to check the build record's own
    // signature.
    Result<std::string> signer = verifyEnvelope(*envelope, rootKey.value());
    if (!signer.ok())
        return Error(name + " is not signed by the release key launchers are built with (" +
                     signer.error().text() + "): sign it first, nothing switched");
    Result<Release> release = readRelease(envelope->document);
    if (!release.ok()) return release.error();
    std::uint64_t liveNumber = 0;
    // With no live release, or one that can't be read, the number stays 0 and any release from 1
    // up passes.
    if (live) {
        if (std::optional<ReleaseEnvelope> l = releaseIn(*live / "content"))
            if (Result<Release> r = readRelease(l->document); r.ok()) liveNumber = r.value().number;
    }
    // An equal number is refused too: with 6 live, a second release 6 has to be prepared again to
    // become 7.
    if (release.value().number <= liveNumber)
        return Error(name + " is release " + std::to_string(release.value().number) +
                     ", not above the live " + std::to_string(liveNumber) +
                     ": launchers would refuse it; prepare it again");
    if (release.value().expires <= std::time(nullptr))
        return Error(name + " has expired: prepare it again");
    if (Status err = recordsNamed(*prepared / "content", release.value(), signer.value());
        !err.ok())
        return Error::wrap(name, err.error());
    // The link is written relative to the root, as "releases/8", so it still holds if the whole
    // root is moved.
    if (Status err = relink(root, "current", fs::relative(*prepared, root)); !err.ok()) return err;
    out << name << " is live: " << summary(release.value()) << "\n";
    return Status::Ok();
}

// Signs the records in place. Nothing is written until the envelope has been signed in memory.
Status signRelease(const ServerOptions& o, std::ostream& out) {
    Result<std::string> text = readSmallFile(o.signDir / "release.json", kReleaseBodyLimit);
    if (!text.ok()) return text.error();
    Result<ReleaseEnvelope> envelope = readEnvelope(text.value());
    if (!envelope.ok()) return envelope.error();
    Result<Release> release = readRelease(envelope.value().document);
    if (!release.ok()) return release.error();
    // Printed before the keys are read, so the operator sees what is being signed even if a later
    // step fails.
    out << "signing " << summary(release.value()) << "\n";
    Result<std::string> key = readKeyFile(o.releaseKeyFile);
    if (!key.ok()) return key.error();
    Result<std::string> previous = readKeyFile(o.previousReleaseKeyFile);
    if (!previous.ok()) return previous.error();
    Result<std::string> rootKey = publicKeyHexIn(o.releasePublicKeyFile);
    if (!rootKey.ok()) return rootKey.error();
    std::string root = rootKey.value();
    // With no public key given and no key links in the envelope, the root key is derived from a
    // private one: the previous key if there is one, as the older of the two, otherwise the
    // signing key itself.
    if (root.empty() && envelope.value().keys.empty())
        root =
            ed25519PublicKeyHexOfPrivate(previous.value().empty() ? key.value() : previous.value())
                .valueOr("");
    if (Status err = signEnvelope(envelope.value(), root, key.value(), previous.value()); !err.ok())
        return err;
    // The build record older launchers read carries its own signature.
    const fs::path versionFile = o.signDir / "version.json";
    std::error_code ec;
    if (fs::exists(versionFile, ec)) {
        Result<std::string> version = readSmallFile(versionFile);
        // Parsing without exceptions gives a value that is no object for malformed text, so it
        // meets the same refusal as an unreadable file.
        nlohmann::json record = version.ok()
                                    ? nlohmann::json::parse(version.value(), nullptr, false)
                                    : nlohmann::json();
        const ReleaseBuild& build = release.value().launcher;
        // The object test must come first, because value() throws on anything else. An absent
        // field reads as empty, which matches a release that offers no build.
        if (!record.is_object() || record.value("version", "") != build.version ||
            record.value("url", "") != build.url || record.value("sha256", "") != build.sha256)
            return Error(versionFile.string() + " is not the build record of this release");
        if (!build.url.empty()) {
            // The signed text is the version, a line break and the digest, exactly what
            // recordsNamed verifies before a switch.
            Result<std::string> signature =
                signEd25519(key.value(), build.version + "\n" + build.sha256);
            if (!signature.ok()) return signature.error();
            record["signature"] = signature.value();
        }
        Result<AtomicFile> file = AtomicFile::create(versionFile, {.mode = 0644});
        if (!file.ok()) return file.error();
        if (Status err = file.value().write(record.dump()); !err.ok()) return err;
        if (Status err = file.value().commit(); !err.ok()) return err;
    }
    // Written last: if the build record fails, release.json stays as it was.
    Result<AtomicFile> file = AtomicFile::create(o.signDir / "release.json", {.mode = 0644});
    if (!file.ok()) return file.error();
    if (Status err = file.value().write(writeEnvelope(envelope.value())); !err.ok()) return err;
    if (Status err = file.value().commit(); !err.ok()) return err;
    out << "signed with the release key " << shortHex(signingKeyOf(envelope.value(), root)) << "\n";
    return Status::Ok();
}

}  // namespace launcher::server
