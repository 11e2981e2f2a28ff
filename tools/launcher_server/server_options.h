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
    // of another version updates itself to the build --build-url names. This tree's own
    // launcher version unless given.
    std::string version;
    std::string buildUrl;            // --build-url
    std::string bind = "127.0.0.1";  // --bind
    int port = 8443;                 // --port
    std::filesystem::path certFile;  // --cert
    std::filesystem::path keyFile;   // --key
    std::filesystem::path devDir;    // --dev: make or reuse a local CA and certificate here
    bool makeCertsOnly = false;      // --make-dev-certs: write them and exit
    std::string signingKey;          // --signing-key, else $LAUNCHER_SIGNING_KEY
    std::filesystem::path updateSigningKeyFile;  // --update-signing-key: Ed25519 PEM private key
    std::filesystem::path exportDir;             // --export: write the records there and exit
    std::vector<std::string> mirrors;  // --mirror URL, repeatable: named in the version record
    bool help = false;                 // --help
    // --check ROOT: the layout an operator set up (client/, content/, static/) checked
    // before players see it; with the user nginx runs as and the key file it reads.
    std::filesystem::path checkRoot;
    std::string nginxUser = "www-data";    // --nginx-user
    std::filesystem::path signingKeyFile;  // --signing-key-file
    std::filesystem::path caFile;          // --ca: extra CA the launchers trust
};

// The launcher version this tree builds: what a server announces unless told otherwise.
const char* builtLauncherVersion();

inline constexpr const char* kUsage =
    "usage: launcher_server --client DIR [--next-client DIR] [--news FILE] [--static DIR]\n"
    "                       [--version TEXT] [--build-url URL]\n"
    "                       [--bind ADDR] [--port N] (--cert FILE --key FILE | --dev DIR)\n"
    "                       [--signing-key KEY] [--update-signing-key FILE] [--mirror URL]...\n"
    "       launcher_server --export OUT --client DIR [--next-client DIR] [--news FILE]\n"
    "                       [--static DIR] [--version TEXT] [--build-url URL]\n"
    "                       [--update-signing-key FILE]\n"
    "                       [--mirror URL]...\n"
    "       launcher_server --check ROOT [--nginx-user USER] [--signing-key-file FILE]\n"
    "                       [--signing-key KEY] [--ca FILE]\n"
    "       launcher_server --make-dev-certs DIR\n"
    "--client is the game client the launchers keep in line; a new client version needs only\n"
    "  a new --client folder and a new export.\n"
    "--next-client announces the next client version ahead of the switch: launchers fetch\n"
    "  what changes in the background. The switch is the export with it as --client; an\n"
    "  export without --next-client withdraws the announcement.\n"
    "--version and --build-url announce a LAUNCHER build, not a client version: a launcher\n"
    "  whose own version differs downloads the build --build-url names and hands over to\n"
    "  it. Leave both out unless a new launcher is published (--version defaults to the\n"
    "  version this tree builds).\n"
    "The signing key may also come from the environment variable LAUNCHER_SIGNING_KEY.\n"
    "SIGHUP recomputes the client file list and the version record.\n"
    "--export writes version.json, client-files.json and news.json for a static web server.\n"
    "--mirror names a further https origin of the downloads (the same export and key); give\n"
    "  it on every export, or the mirror is dropped.\n"
    "--check verifies a set-up ROOT (client/, content/, static/) before players see it: the\n"
    "  key and every client file readable by USER, keys a launcher can ask for, the\n"
    "  announced build, and that each mirror serves what the records name.\n";

// Reads the command line; the error says what is wrong with it.
std::optional<ServerOptions> parseOptions(int argc, char** argv, std::string& error);

}  // namespace launcher::server
