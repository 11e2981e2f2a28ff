#pragma once

#include <optional>
#include <string>

namespace launcher::test {

// What the window probe of an end-to-end launcher build last reported on its standard
// output: where Play is, whether it is enabled, whether the news layout is up.
struct Probe {
    bool playEnabled = false;
    bool news = false;
    int x = 0, y = 0, w = 0, h = 0;
};

std::optional<Probe> lastProbe(const std::string& out);

}  // namespace launcher::test
