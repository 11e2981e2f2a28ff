/*
 * Turns the command line into one ServerOptions, or into an error text and no options. A single
 * pass over the arguments looks them up in tables that point at the fields of the result. Checks
 * come after the pass and depend on the command: making certificates needs none, the commands on
 * an operator's root and the folder check have their own, and serving and exporting share the last
 * chain. Defaults that depend on other options are filled in around those checks, so the order
 * matters.
 */
#include "server_options.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <set>

namespace launcher::server {

namespace {

// Takes the whole text or nothing: from_chars stops at the first character it cannot use, so
// "8443x" leaves end short of the text's end and is refused. "99999" parses but falls outside 1 to
// 65535.
bool parsePort(const std::string& text, int& port) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

// T sets the upper limit: a number too large for it comes back as an error code, not as a wrapped
// value. Zero is refused, and so is "-1", for an unsigned T already by from_chars.
template <class T>
bool parseCount(const std::string& text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

// The checks of a command that works on the operator's root or a folder of it.
std::string rootCommandError(const ServerOptions& o) {
    if (!o.switchRoot.empty() && !std::filesystem::is_directory(o.switchRoot / "releases"))
        return "no releases to switch to in " + o.switchRoot.string();
    if (!o.signDir.empty()) {
        if (!std::filesystem::is_regular_file(o.signDir / "release.json"))
            return "no release.json to sign in " + o.signDir.string();
        if (o.releaseKeyFile.empty()) return "--sign needs --release-key";
    }
    if (!o.prepareRoot.empty()) {
        // Each condition counts as 0 or 1, so --client with --announce gives 2 and is refused.
        // None at all is allowed: the live client is then kept and only the other options apply.
        int ways = int(!o.clientDir.empty()) + int(o.announce) + int(o.withdraw) +
                   int(o.announced) + int(!o.fromRelease.empty());
        if (ways > 1) return "give one of --client, --announce, --withdraw, --announced and --from";
        if (!o.clientDir.empty() && !std::filesystem::is_directory(o.clientDir))
            return "client folder not found: " + o.clientDir.string();
    }
    return "";
}

}  // namespace

const char* builtLauncherVersion() {
    return LAUNCHER_BUILT_VERSION;
}

// The caller must pass an empty error: the serving checks write to it only on failure, and text
// already in it would be taken for a failure at the end.
std::optional<ServerOptions> parseOptions(int argc, char** argv, std::string& error) {
    ServerOptions o;
    // The tables hold addresses inside o, which must therefore stay in place until the return. An
    // option given twice keeps its last value here, while the lists further down grow.
    std::map<std::string, std::string*> texts = {{"--version", &o.version},
                                                 {"--build-url", &o.buildUrl},
                                                 {"--bind", &o.bind},
                                                 {"--signing-key", &o.signingKey},
                                                 {"--previous-signing-key", &o.previousSigningKey},
                                                 {"--server", &o.serverUrl},
                                                 {"--nginx-user", &o.nginxUser}};
    std::map<std::string, std::filesystem::path*> paths = {
        {"--client", &o.clientDir},
        {"--next-client", &o.nextClientDir},
        {"--news", &o.newsFile},
        {"--static", &o.staticDir},
        {"--build", &o.buildFile},
        {"--cert", &o.certFile},
        {"--key", &o.keyFile},
        {"--dev", &o.devDir},
        {"--release-key", &o.releaseKeyFile},
        {"--update-signing-key", &o.releaseKeyFile},
        {"--previous-release-key", &o.previousReleaseKeyFile},
        {"--release-public-key", &o.releasePublicKeyFile},
        {"--export", &o.exportDir},
        {"--store", &o.storeDir},
        {"--check", &o.checkRoot},
        {"--signing-key-file", &o.signingKeyFile},
        {"--ca", &o.caFile},
        {"--prepare", &o.prepareRoot},
        {"--from", &o.fromRelease},
        {"--switch", &o.switchRoot},
        {"--sign", &o.signDir}};
    std::map<std::string, std::vector<std::string>*> origins = {{"--mirror", &o.mirrors},
                                                                {"--drop-mirror", &o.dropMirrors},
                                                                {"--cache", &o.caches},
                                                                {"--drop-cache", &o.dropCaches}};
    // These take no value, so they are looked up before the test for a following argument;
    // otherwise an --announce at the end of the line would fail as missing one.
    std::map<std::string, bool*> flags = {
        {"--announce", &o.announce}, {"--withdraw", &o.withdraw}, {"--announced", &o.announced}};
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            return o;
        }
        if (auto f = flags.find(flag); f != flags.end()) {
            *f->second = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + flag;
            return std::nullopt;
        }
        std::string value = argv[++i];
        if (auto t = texts.find(flag); t != texts.end()) {
            *t->second = value;
        } else if (auto p = paths.find(flag); p != paths.end()) {
            *p->second = value;
        } else if (flag == "--player-owned" || flag == "--drop-player-owned") {
            (flag == "--player-owned" ? o.playerOwned : o.dropPlayerOwned).push_back(value);
        } else if (auto m = origins.find(flag); m != origins.end()) {
            // The --drop- forms go through the same check and trimming, so an address ending in
            // "/dl//" and one ending in "/dl" become the same text.
            if (!value.starts_with("https://")) {
                error = "a mirror must be an https address: " + value;
                return std::nullopt;
            }
            while (value.ends_with('/')) value.pop_back();
            m->second->push_back(value);
        } else if (flag == "--port") {
            if (!parsePort(value, o.port)) {
                error = "bad port: " + value;
                return std::nullopt;
            }
        } else if (flag == "--release") {
            std::uint64_t n = 0;
            if (!parseCount(value, n)) {
                error = "bad release number: " + value;
                return std::nullopt;
            }
            o.releaseNumber = n;
        } else if (flag == "--expires-days") {
            int days = 0;
            if (!parseCount(value, days) || days > 3650) {
                error = "bad --expires-days (1 to 3650): " + value;
                return std::nullopt;
            }
            o.expiresDays = days;
        } else if (flag == "--make-dev-certs") {
            o.devDir = value;
            o.makeCertsOnly = true;
        } else {
            error = "unknown option: " + flag;
            return std::nullopt;
        }
    }
    if (o.makeCertsOnly) return o;
    // The command line wins over the environment. This comes before the returns below, so that
    // --check gets the key from the environment too.
    if (o.signingKey.empty() && std::getenv("LAUNCHER_SIGNING_KEY") != nullptr)
        o.signingKey = std::getenv("LAUNCHER_SIGNING_KEY");
    if (!o.prepareRoot.empty() || !o.switchRoot.empty() || !o.signDir.empty()) {
        error = rootCommandError(o);
        if (!error.empty()) return std::nullopt;
        return o;
    }
    // Returns ahead of the development key below: a check without a key must still see that it has
    // none, and say so, rather than sign with the default one.
    if (!o.checkRoot.empty()) {
        if (!std::filesystem::is_directory(o.checkRoot)) {
            error = "folder to check not found: " + o.checkRoot.string();
            return std::nullopt;
        }
        return o;
    }
    if (o.clientDir.empty()) {
        error = "--client is required";
    } else if (!std::filesystem::is_directory(o.clientDir)) {
        error = "client folder not found: " + o.clientDir.string();
    } else if (!o.nextClientDir.empty() && !std::filesystem::is_directory(o.nextClientDir)) {
        error = "next client folder not found: " + o.nextClientDir.string();
    } else if (o.exportDir.empty() && o.devDir.empty() &&
               (o.certFile.empty() || o.keyFile.empty())) {
        // One file without the other fails here as well, unless --dev or --export is given.
        error = "give --cert and --key, or --dev DIR";
    } else if (!o.newsFile.empty() && !std::filesystem::is_regular_file(o.newsFile)) {
        error = "news file not found: " + o.newsFile.string();
    } else if (!o.staticDir.empty() && !std::filesystem::is_directory(o.staticDir)) {
        error = "static folder not found: " + o.staticDir.string();
    } else if (!o.releaseKeyFile.empty() && !std::filesystem::is_regular_file(o.releaseKeyFile)) {
        error = "release key not found: " + o.releaseKeyFile.string();
    } else if (o.signingKey.empty() && o.devDir.empty() && o.exportDir.empty()) {
        error = "no signing key: give --signing-key or set LAUNCHER_SIGNING_KEY";
    }
    if (o.signingKey.empty()) o.signingKey = LAUNCHER_DEV_SIGNING_KEY;  // --dev only
    if (!error.empty()) return std::nullopt;
    // An export keeps the empty version, its sign that none was given and the one announced before
    // may stand.
    if (o.exportDir.empty() && o.version.empty()) o.version = builtLauncherVersion();
    return o;
}

}  // namespace launcher::server
