/*
 * Estimates the server's time from the last Date accepted and picks which clock signs a request.
 * learn stores that Date with a monotonic reading under the mutex; offset carries it forward by
 * the monotonic time since then and compares it with the system clock. signingTime and otherTime
 * both decide from that offset, holding no lock as they call it. The two free functions convert
 * between HTTP dates and Unix seconds.
 */
#include "core/net/server_clock.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace launcher {

namespace {

std::int64_t systemSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

ServerClock::ServerClock(SystemNow systemNow, SteadyNow steadyNow)
    : systemNow_(systemNow ? std::move(systemNow) : SystemNow(systemSeconds)),
      steadyNow_(steadyNow ? std::move(steadyNow) : SteadyNow(std::chrono::steady_clock::now)) {}

bool ServerClock::learn(std::int64_t serverSeconds) {
    // Rejected before the lock, so a senseless Date leaves the last good pair in place.
    if (serverSeconds < kEarliestDate || serverSeconds > kLatestDate) return false;
    MutexLock lock(mutex_);
    serverAt_ = serverSeconds;
    steadyAt_ = steadyNow_();
    std::int64_t skew = serverSeconds - systemNow_();
    // The pair above is stored even when this returns false; skewLogged_ limits the report, not
    // the learning.
    if (skewLogged_ || (skew <= kTolerance && skew >= -kTolerance)) return false;
    skewLogged_ = true;
    return true;
}

std::optional<std::int64_t> ServerClock::offset() const {
    MutexLock lock(mutex_);
    if (!serverAt_) return std::nullopt;
    // For example, 1800000000 learnt 60 s ago with the system clock now at 1799999000 gives
    // 1800000060 - 1799999000 = 1060.
    auto since = std::chrono::duration_cast<std::chrono::seconds>(steadyNow_() - steadyAt_);
    return *serverAt_ + since.count() - systemNow_();
}

std::int64_t ServerClock::signingTime() const {
    std::int64_t own = systemNow_();
    std::optional<std::int64_t> off = offset();
    if (!off || (*off <= kTolerance && *off >= -kTolerance)) return own;
    return own + *off;
}

std::optional<std::int64_t> ServerClock::otherTime(std::int64_t signedAt) const {
    auto apart = [](std::int64_t a, std::int64_t b) {
        return a - b > kTolerance || b - a > kTolerance;
    };
    std::int64_t own = systemNow_();
    // With the player's clock at 1000 and an offset of 300, a request signed at 1300 gets 1000
    // back, and one signed at 1000 gets 1300.
    if (apart(signedAt, own)) return own;
    std::optional<std::int64_t> off = offset();
    if (off && apart(signedAt, own + *off)) return own + *off;
    return std::nullopt;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // libcurl's parser reads the three forms HTTP allows; -1 for anything else.
    std::time_t t = curl_getdate(std::string(text).c_str(), nullptr);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::string formatHttpDate(std::int64_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days since 1970 to a civil date (Howard Hinnant's algorithm): no gmtime, no locale.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 are moved to the day below: -1 becomes
    // day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Adding 11 keeps the sum positive for negative days; day 0 gives 11 % 7 = 4, "Thu".
    std::int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
    // Counts from 0000-03-01: with years starting in March, the leap day falls at the year's end.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For 784111777, doy is 250 and mp is 8, which gives day 6,
    // month 11, year 1994.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[weekday],
                  static_cast<int>(day), kMonths[month - 1], static_cast<long long>(year),
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

}  // namespace launcher
