/*
 * Keeps client files in a store where each is named by its digest, so keys with equal content
 * share one stored file. storeFiles fills the store from a client folder, and linkClient builds a
 * client folder out of it with hard links, so the digests of its index must be stored first. Both
 * stop at the first error and leave what is already done in place.
 */
#include "file_store.h"

#include <sys/stat.h>

#include "core/crypto/file_digest.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

Status copyInto(const fs::path& source, const fs::path& stored, const std::string& digest) {
    // Beside its place, checked, then renamed: the store never holds a half file, nor one
    // that changed while it was copied.
    fs::path work = stored.parent_path() / ("." + stored.filename().string() + ".tmp");
    std::error_code ec;
    fs::copy_file(source, work, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error::fromCode("copy " + source.string() + " into the store", ec);
    // Digests the copy, not the source, since the copy is what will be served under this name. A
    // copy that cannot be read is reported as a mismatch too.
    Result<std::string> copied = digestOfPath(work);
    if (!copied.ok() || copied.value() != digest) {
        fs::remove(work, ec);
        return Error(ErrorCode::DigestMismatch,
                     source.string() + " changed while it was copied: prepare again");
    }
    // Made read-only before the rename, so the file never appears under its digest while still
    // writable.
    chmod(work.c_str(), 0444);
    fs::rename(work, stored, ec);
    if (ec) return Error::fromCode("rename into the store " + stored.string(), ec);
    return Status::Ok();
}

}  // namespace

Status storeFiles(const fs::path& store, const fs::path& clientDir, const FileIndex& index,
                  StoreWay way) {
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return Error::fromCode("mkdir " + store.string(), ec);
    for (const auto& [key, file] : index) {
        const fs::path stored = store / file.digest;
        // A name already present counts as stored, which covers both repeated runs and a second
        // key with the same digest.
        if (fs::exists(stored, ec)) continue;
        const fs::path source = clientDir / fs::path(key);
        if (way == StoreWay::Link) {
            fs::create_hard_link(source, stored, ec);
            if (!ec) continue;
        }
        // A link across file systems is no link: copied instead.
        if (Status err = copyInto(source, stored, file.digest); !err.ok()) return err;
    }
    return Status::Ok();
}

Status linkClient(const fs::path& store, const FileIndex& index, const fs::path& clientDir) {
    std::error_code ec;
    fs::create_directories(clientDir, ec);
    if (ec) return Error::fromCode("mkdir " + clientDir.string(), ec);
    for (const auto& [key, file] : index) {
        const fs::path target = clientDir / fs::path(key);
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Error::fromCode("mkdir " + target.parent_path().string(), ec);
        // Fails when the target already exists, so `clientDir` must not hold these keys yet.
        fs::create_hard_link(store / file.digest, target, ec);
        if (ec) return Error::fromCode("link " + target.string() + " to the store", ec);
    }
    return Status::Ok();
}

}  // namespace launcher::server
