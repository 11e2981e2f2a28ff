/*
 * Turns the command line into a ServerOptions, or into an error text. Arguments are read first,
 * through two tables that tie each flag to the field it fills, and checked afterwards, so their
 * order does not matter. The certificate and setup-check modes return before the checks meant for
 * serving and exporting.
 */
#include "server_options.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace launcher::server {

namespace {

bool parsePort(const std::string& text, int& port) {
    // from_chars alone would accept "80x" as 80, so the end of the text is checked too; 0 and
    // 65536 are out of range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

}  // namespace

const char* builtLauncherVersion() {
    return LAUNCHER_BUILT_VERSION;
}

std::optional<ServerOptions> parseOptions(int argc, char** argv, std::string& error) {
    ServerOptions o;
    o.version = builtLauncherVersion();
    // The tables point into `o`, so a flag given twice overwrites its field and the last one
    // counts; --mirror adds to a list instead.
    std::map<std::string, std::string*> texts = {{"--version", &o.version},
                                                 {"--build-url", &o.buildUrl},
                                                 {"--bind", &o.bind},
                                                 {"--signing-key", &o.signingKey},
                                                 {"--nginx-user", &o.nginxUser}};
    std::map<std::string, std::filesystem::path*> paths = {
        {"--client", &o.clientDir},
        {"--next-client", &o.nextClientDir},
        {"--news", &o.newsFile},
        {"--static", &o.staticDir},
        {"--cert", &o.certFile},
        {"--key", &o.keyFile},
        {"--dev", &o.devDir},
        {"--update-signing-key", &o.updateSigningKeyFile},
        {"--export", &o.exportDir},
        {"--check", &o.checkRoot},
        {"--signing-key-file", &o.signingKeyFile},
        {"--ca", &o.caFile}};
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // The one flag without a value. It returns at once, so nothing after it is looked at and
        // no required option is missed.
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            return o;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + flag;
            return std::nullopt;
        }
        // The next argument is taken as the value whatever it looks like: in "--bind --port 80"
        // the address becomes "--port", and 80 is then reported as an unknown option.
        std::string value = argv[++i];
        if (auto t = texts.find(flag); t != texts.end()) {
            *t->second = value;
        } else if (auto p = paths.find(flag); p != paths.end()) {
            *p->second = value;
        } else if (flag == "--port") {
            if (!parsePort(value, o.port)) {
                error = "bad port: " + value;
                return std::nullopt;
            }
        } else if (flag == "--mirror") {
            if (!value.starts_with("https://")) {
                error = "a mirror must be an https address: " + value;
                return std::nullopt;
            }
            o.mirrors.push_back(value);
        } else if (flag == "--make-dev-certs") {
            o.devDir = value;
            o.makeCertsOnly = true;
        } else {
            error = "unknown option: " + flag;
            return std::nullopt;
        }
    }
    // Making certificates needs just the folder, so the client folder and signing key are not
    // asked for.
    if (o.makeCertsOnly) return o;
    if (!o.checkRoot.empty()) {
        if (!std::filesystem::is_directory(o.checkRoot)) {
            error = "folder to check not found: " + o.checkRoot.string();
            return std::nullopt;
        }
        // A key on the command line wins over the environment. A missing one is no error in this
        // mode.
        if (o.signingKey.empty() && std::getenv("LAUNCHER_SIGNING_KEY") != nullptr)
            o.signingKey = std::getenv("LAUNCHER_SIGNING_KEY");
        return o;
    }
    if (o.signingKey.empty()) {
        const char* env = std::getenv("LAUNCHER_SIGNING_KEY");
        o.signingKey = env != nullptr ? env : "";
    }
    // The chain reports the first unmet condition only. An export needs neither certificate nor
    // signing key, since it writes files and does not listen; --dev replaces both.
    if (o.clientDir.empty()) {
        error = "--client is required";
    } else if (!std::filesystem::is_directory(o.clientDir)) {
        error = "client folder not found: " + o.clientDir.string();
    } else if (!o.nextClientDir.empty() && !std::filesystem::is_directory(o.nextClientDir)) {
        error = "next client folder not found: " + o.nextClientDir.string();
    } else if (o.exportDir.empty() && o.devDir.empty() &&
               (o.certFile.empty() || o.keyFile.empty())) {
        error = "give --cert and --key, or --dev DIR";
    } else if (!o.newsFile.empty() && !std::filesystem::is_regular_file(o.newsFile)) {
        error = "news file not found: " + o.newsFile.string();
    } else if (!o.staticDir.empty() && !std::filesystem::is_directory(o.staticDir)) {
        error = "static folder not found: " + o.staticDir.string();
    } else if (!o.updateSigningKeyFile.empty() &&
               !std::filesystem::is_regular_file(o.updateSigningKeyFile)) {
        error = "update signing key not found: " + o.updateSigningKeyFile.string();
    } else if (o.signingKey.empty() && o.devDir.empty() && o.exportDir.empty()) {
        error = "no signing key: give --signing-key or set LAUNCHER_SIGNING_KEY";
    }
    if (o.signingKey.empty()) o.signingKey = LAUNCHER_DEV_SIGNING_KEY;  // --dev only
    // The chain signals failure through `error` alone, so the caller must pass it in empty:
    // leftover text would turn a good command line into a failure.
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace launcher::server
