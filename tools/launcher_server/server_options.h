#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::server {

struct ServerOptions {
    std::filesystem::path clientDir;  // --client: the folder whose files are offered
    // --next-client: the next client version, announced ahead of the switch so that
    // launchers fetch what changes in the background; none announced when empty.
    std::filesystem::path nextClientDir;
    std::filesystem::path newsFile;   // --news: JSON array of news entries
    std::filesystem::path staticDir;  // --static: pictures and launcher builds, served at "/"
    // --version: the launcher version the server announces (not the client's): a launcher
    // of another version updates itself to the build --build-url names. Empty when not
    // given: the export keeps the one it announced before, else this tree's own.
    std::string version;
    std::string buildUrl;             // --build-url
    std::filesystem::path buildFile;  // --build: the build's bytes when not under --static
    std::string bind = "127.0.0.1";   // --bind
    int port = 8443;                  // --port
    std::filesystem::path certFile;   // --cert
    std::filesystem::path keyFile;    // --key
    std::filesystem::path devDir;     // --dev: make or reuse a local CA and certificate here
    bool makeCertsOnly = false;       // --make-dev-certs: write them and exit
    std::string signingKey;           // --signing-key, else $LAUNCHER_SIGNING_KEY
    // --previous-signing-key: also accepted while launchers move to the new key.
    std::string previousSigningKey;
    // --release-key (or --update-signing-key, the name before releases were signed): the
    // Ed25519 private key (PEM) that signs the release and the build record.
    std::filesystem::path releaseKeyFile;
    // --previous-release-key: signs the link to the new release key (a rotation).
    std::filesystem::path previousReleaseKeyFile;
    // --release-public-key: the key launchers are built with (PEM or hex), to check what
    // is signed against.
    std::filesystem::path releasePublicKeyFile;
    std::optional<std::uint64_t> releaseNumber;  // --release N
    std::optional<int> expiresDays;              // --expires-days N
    std::filesystem::path exportDir;             // --export: write the records there and exit
    std::filesystem::path storeDir;              // --store: the files by digest
    std::vector<std::string> mirrors;            // --mirror URL, repeatable: added to the release
    std::vector<std::string> dropMirrors;        // --drop-mirror URL: no longer named
    std::vector<std::string> caches;             // --cache URL: an origin that caches by address
    std::vector<std::string> dropCaches;         // --drop-cache URL
    // --player-owned KEY: a client file that becomes the player's once installed (a
    // Config.wtf with the realm): installed when missing, never overwritten or retired.
    std::vector<std::string> playerOwned;
    std::vector<std::string> dropPlayerOwned;  // --drop-player-owned KEY
    bool help = false;                         // --help
    // --check ROOT: the layout an operator set up (client/, content/, static/) checked
    // before players see it; with the user nginx runs as and the key file it reads.
    std::filesystem::path checkRoot;
    std::string serverUrl;                 // --server: the main server, asked as a launcher asks it
    std::string nginxUser = "www-data";    // --nginx-user
    std::filesystem::path signingKeyFile;  // --signing-key-file
    std::filesystem::path caFile;          // --ca: extra CA the launchers trust
    // The operator's root (releases/, files/, static/, news.json): --prepare makes a
    // release (with --client, --announce, --withdraw, --from DIR or --announced), --switch
    // makes the prepared one live.
    std::filesystem::path prepareRoot;
    bool announce = false;
    bool withdraw = false;
    bool announced = false;
    std::filesystem::path fromRelease;
    std::filesystem::path switchRoot;
    std::filesystem::path signDir;  // --sign DIR: release.json and version.json signed there
};

// The launcher version this tree builds: what a server announces unless told otherwise.
const char* builtLauncherVersion();

inline constexpr const char* kUsage =
    "usage: launcher_server --client DIR [--next-client DIR] [--news FILE] [--static DIR]\n"
    "                       [--version TEXT] [--build-url URL] [--release N]\n"
    "                       [--bind ADDR] [--port N] (--cert FILE --key FILE | --dev DIR)\n"
    "                       [--signing-key KEY] [--previous-signing-key KEY]\n"
    "                       [--release-key FILE] [--mirror URL]... [--cache URL]...\n"
    "       launcher_server --prepare ROOT (--client DIR | --announce | --withdraw |\n"
    "                       --announced | --from releases/N) [--version TEXT --build-url URL\n"
    "                       [--build FILE]] [--mirror URL]... [--drop-mirror URL]...\n"
    "                       [--cache URL]... [--drop-cache URL]... [--expires-days N]\n"
    "                       [--player-owned KEY]... [--drop-player-owned KEY]...\n"
    "                       [--release-key FILE]\n"
    "       launcher_server --sign DIR --release-key FILE [--previous-release-key FILE]\n"
    "                       [--release-public-key FILE]\n"
    "       launcher_server --switch ROOT\n"
    "       launcher_server --export OUT --client DIR [--next-client DIR] [--news FILE]\n"
    "                       [--static DIR] [--store DIR] [--version TEXT] [--build-url URL]\n"
    "                       [--release N] [--release-key FILE] [--release-public-key FILE]\n"
    "                       [--mirror URL]... [--cache URL]... [--expires-days N]\n"
    "                       [--player-owned KEY]...\n"
    "       launcher_server --check DIR [--server URL] [--nginx-user USER]\n"
    "                       [--signing-key-file FILE] [--signing-key KEY] [--ca FILE]\n"
    "                       [--release-public-key FILE]\n"
    "       launcher_server --make-dev-certs DIR\n"
    "--client is the game client the launchers keep in line; a new client version needs only\n"
    "  a new --client folder and a new release.\n"
    "--prepare ROOT makes the next release in the operator's root (releases/N, its files\n"
    "  in ROOT/files by digest), from the live one: what was said before (the launcher\n"
    "  build, mirrors, caches, expiry, the player's files) is kept unless said again.\n"
    "  --client DIR: a new client version; --announce: the live client, announcing the\n"
    "  newest prepared one as the next version (launchers fetch it ahead); --withdraw: the\n"
    "  live client, announcing nothing; --announced: the version the live release\n"
    "  announces, made the client; --from releases/N: the client and launcher build of\n"
    "  that release (a roll-back). Without any of them: the live client with what the\n"
    "  other options change.\n"
    "--player-owned KEY marks a client file as the player's once installed (a Config.wtf\n"
    "  with the realm): launchers install it when missing and never overwrite or remove it.\n"
    "--sign DIR signs release.json (and the build record version.json) there with the\n"
    "  release key: on a machine of the operator's, away from the web server.\n"
    "--switch ROOT makes the prepared release live, once it is signed by the release key\n"
    "  (ROOT/release-key.pub) and numbered above the live one.\n"
    "--version and --build-url announce a LAUNCHER build, not a client version: a launcher\n"
    "  whose own version differs downloads the build --build-url names and hands over to\n"
    "  it (--build FILE: its bytes, when they are not under --static).\n"
    "The signing key may also come from the environment variable LAUNCHER_SIGNING_KEY.\n"
    "SIGHUP recomputes the client file list, the version record and the release (its\n"
    "  number one higher).\n"
    "--export writes the records (release.json, version.json, client-files.json, news.json)\n"
    "  and the files by digest (--store, default OUT/files) for a static web server.\n"
    "--mirror names a further https origin of the downloads (the same files and key);\n"
    "  --cache one that caches by address (a CDN), asked without signatures.\n"
    "--check verifies a release folder (client/, content/) before players see it: the key\n"
    "  and every client file readable by USER, keys a launcher can ask for, the release's\n"
    "  signature and number, the announced build, and that the server (--server) and each\n"
    "  mirror serve what the release names.\n";

// Reads the command line; the error says what is wrong with it.
std::optional<ServerOptions> parseOptions(int argc, char** argv, std::string& error);

}  // namespace launcher::server
