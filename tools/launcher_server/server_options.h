#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::server {

struct ServerOptions {
    std::filesystem::path clientDir;  // --client: the folder whose files are offered
    std::filesystem::path newsFile;   // --news: JSON array of news entries
    std::filesystem::path staticDir;  // --static: pictures and launcher builds, served at "/"
    std::string version = "1.0.1";    // --version
    std::string buildUrl;             // --build-url
    std::string bind = "127.0.0.1";   // --bind
    int port = 8443;                  // --port
    std::filesystem::path certFile;   // --cert
    std::filesystem::path keyFile;    // --key
    std::filesystem::path devDir;     // --dev: make or reuse a local CA and certificate here
    bool makeCertsOnly = false;       // --make-dev-certs: write them and exit
    std::string signingKey;           // --signing-key, else $LAUNCHER_SIGNING_KEY
    std::filesystem::path updateSigningKeyFile;  // --update-signing-key: Ed25519 PEM private key
    std::filesystem::path exportDir;             // --export: write the records there and exit
    std::vector<std::string> mirrors;  // --mirror URL, repeatable: named in the version record
};

inline constexpr const char* kUsage =
    "usage: launcher_server --client DIR [--news FILE] [--static DIR] [--version TEXT] "
    "[--build-url URL]\n"
    "                       [--bind ADDR] [--port N] (--cert FILE --key FILE | --dev DIR)\n"
    "                       [--signing-key KEY] [--update-signing-key FILE] [--mirror URL]...\n"
    "       launcher_server --export OUT --client DIR [--news FILE] [--static DIR]\n"
    "                       [--version TEXT] [--build-url URL] [--update-signing-key FILE]\n"
    "                       [--mirror URL]...\n"
    "       launcher_server --make-dev-certs DIR\n"
    "The signing key may also come from the environment variable LAUNCHER_SIGNING_KEY.\n"
    "SIGHUP recomputes the client file list and the version record.\n"
    "--export writes version.json, client-files.json and news.json for a static web server.\n"
    "--mirror names a further https origin of the downloads (the same export and key).\n";

// Reads the command line; the error says what is wrong with it.
std::optional<ServerOptions> parseOptions(int argc, char** argv, std::string& error);

}  // namespace launcher::server
