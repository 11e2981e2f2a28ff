#pragma once

#include <optional>
#include <string>
#include <utility>

namespace launcher::test {

// What the window probe of an end-to-end launcher build last reported on its standard
// output: where Play is, whether it is enabled, whether the news layout is up.
struct Probe {
    bool playEnabled = false;
    bool news = false;
    int x = 0, y = 0, w = 0, h = 0;
    int progress = 0;                           // the bar's value, of 1,000,000
    std::optional<std::pair<int, int>> retry;   // where "Повторить" is, when it is offered
    std::optional<std::pair<int, int>> pause;   // where "Пауза" is, while files come
    std::optional<std::pair<int, int>> resume;  // where "Продолжить" is, while paused
    std::optional<std::pair<int, int>> settings;  // where "Настройки" is
    std::string bar;                              // the bar's text: "42% · 1.2 из 3.0 МБ"
    std::string status;                           // the status line
};

std::optional<Probe> lastProbe(const std::string& out);

}  // namespace launcher::test
