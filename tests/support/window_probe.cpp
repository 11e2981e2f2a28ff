/*
 * Finds the probe lines in a launcher's captured output and returns the last one that matches the
 * whole pattern, or nothing when none does.
 */
#include "support/window_probe.h"

#include <regex>

namespace launcher::test {

std::optional<Probe> lastProbe(const std::string& out) {
    // Static, so the pattern is compiled once. The button positions are optional groups, and
    // std::stoi would throw on an unmatched one, hence the checks of matched below.
    static const std::regex line(
        R"(probe: play enabled=(\d) x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+)( news=1)? )"
        R"(progress=(\d+)(?: retry=(-?\d+),(-?\d+))?(?: (pause|continue)=(-?\d+),(-?\d+))?)"
        R"((?: settings=(-?\d+),(-?\d+))? )"
        R"(bar=([^\n]*?) status=([^\n]*))");
    std::optional<Probe> probe;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        // A fresh Probe for each match, so that a button offered in an earlier line does not
        // linger in the result.
        probe = Probe{m[1] == "1",     m[6].matched,    std::stoi(m[2]), std::stoi(m[3]),
                      std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[7])};
        if (m[8].matched) probe->retry = std::pair(std::stoi(m[8]), std::stoi(m[9]));
        if (m[10].matched)
            (m[10] == "pause" ? probe->pause : probe->resume) =
                std::pair(std::stoi(m[11]), std::stoi(m[12]));
        if (m[13].matched) probe->settings = std::pair(std::stoi(m[13]), std::stoi(m[14]));
        probe->bar = m[15];
        probe->status = m[16];
    }
    return probe;
}

}  // namespace launcher::test
