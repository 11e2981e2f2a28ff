/*
 * Rewrites an address to one canonical spelling, so that plain string equality can tell whether
 * two origins match. `originAddress` splits the text from left to right into scheme, user info,
 * host, port, path and tail, has the helpers normalise the pieces, then joins them again. Input it
 * cannot split comes back unchanged. `Origin::host` later cuts its answer out of the stored
 * result.
 */
#include "core/net/origin_address.h"

#include <algorithm>
#include <vector>

namespace launcher {

namespace {

// Maps only A to Z, by hand, so the result does not depend on the locale and non-ASCII bytes pass
// unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

// "/a/./b//c/../d/" -> "/a/b/d"; "" and "/" -> "".
std::string normalPath(std::string_view path) {
    // A stack of views into `path`: ".." pops the last one, and nothing is copied until the output
    // is built.
    std::vector<std::string_view> kept;
    while (!path.empty()) {
        std::size_t end = std::min(path.find('/'), path.size());
        std::string_view element = path.substr(0, end);
        // The last element may have no slash after it; the clamp then empties `path`, which ends
        // the loop.
        path.remove_prefix(std::min(end + 1, path.size()));
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(element);
    }
    std::string out;
    for (std::string_view element : kept) {
        out += '/';
        out += element;
    }
    return out;
}

// Expects `scheme` already lowered. An empty port covers both "host" and "host:"; the comparison
// is textual, so "0443" is kept.
bool isDefaultPort(const std::string& scheme, std::string_view port) {
    return port.empty() || (scheme == "https" && port == "443") ||
           (scheme == "http" && port == "80");
}

}  // namespace

std::string originAddress(std::string_view url) {
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::string(url);
    const std::string scheme = lowered(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = rest.substr(authorityEnd);

    std::string userInfo;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        // User info keeps its case and its "@"; splitting at the last "@" leaves earlier ones
        // inside it.
        userInfo = std::string(authority.substr(0, at + 1));
        authority.remove_prefix(at + 1);
    }
    // An IPv6 literal holds colons of its own: the port follows its closing bracket.
    std::size_t hostEnd = authority.size();
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::string(url);
        hostEnd = close + 1;
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        hostEnd = colon;
    }
    std::string host = lowered(authority.substr(0, hostEnd));
    while (host.size() > 1 && host.back() == '.') host.pop_back();
    if (host.empty()) return std::string(url);
    std::string_view port = authority.substr(hostEnd);
    if (port.starts_with(':'))
        port.remove_prefix(1);
    else if (!port.empty())
        return std::string(url);
    // A colon left in the host, or a port that is no number: not an address to rewrite.
    bool bracketed = host.starts_with('[');
    if ((!bracketed && host.find(':') != std::string::npos) ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(url);

    // Only the path is normalised: "/a/?x=/../" becomes "/a?x=/../".
    std::size_t pathEnd = std::min(tail.find_first_of("?#"), tail.size());
    // Appended piece by piece: GCC 12 warns falsely of overlap in a chain of +.
    std::string out;
    out.reserve(url.size());
    out.append(scheme).append("://").append(userInfo).append(host);
    if (!isDefaultPort(scheme, port)) out.append(":").append(port);
    out.append(normalPath(tail.substr(0, pathEnd))).append(tail.substr(pathEnd));
    return out;
}

std::string Origin::host() const {
    std::string host = address_.substr(std::min(address_.size(), address_.find("://") + 3));
    return host.substr(0, host.find('/'));
}

}  // namespace launcher
