#pragma once

// The operator's root, as the guide lays it out:
//
//   ROOT/current -> releases/N     the live release (nginx's $launcher_root)
//   ROOT/prepared -> releases/M    the release made last, to sign, check and switch to
//   ROOT/releases/N/client/        its client: hard links into ROOT/files
//   ROOT/releases/N/content/       its records (release.json ...) and block indexes
//   ROOT/releases/N/description.json   what the operator said, carried to the next
//   ROOT/files/<digest>            every release's files by digest, read-only
//   ROOT/static/, ROOT/news.json   pictures and launcher builds; the news
//   ROOT/release-key.pub           the release key launchers are built with (public)
//
// Every release goes live by one rename of `current`, and only signed by the release key
// and numbered above the live one, so no command here can leave players half a release.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "client_index.h"
#include "platform/error.h"
#include "server_options.h"

namespace launcher::server {

// The release folder a link of the root names ("current", "prepared"), when it names one.
std::optional<std::filesystem::path> linkedRelease(const std::filesystem::path& root,
                                                   const char* link);

// The files a release folder's records list (its content/client-files.json and block
// indexes): what the folder was published from.
Result<FileIndex> indexOfRelease(const std::filesystem::path& folder);

// --prepare: the next release, as the options say, in a folder of its own (staged under
// a name no lookup takes, then renamed), `prepared` naming it. Prepared again with nothing
// changed, it says so and changes nothing.
Status prepareRelease(const ServerOptions& o, std::ostream& out);

// --switch: the prepared release made live, once it is signed by the key in
// ROOT/release-key.pub, numbered above the live one, not expired, and its records are the
// ones it names. Switching to the live one changes nothing.
Status switchRelease(const std::filesystem::path& root, std::ostream& out);

// --sign: release.json in o.signDir signed with o.releaseKeyFile (with a rotation from
// o.previousReleaseKeyFile), and the build record version.json beside it for older
// launchers; what is signed is printed first.
Status signRelease(const ServerOptions& o, std::ostream& out);

}  // namespace launcher::server
