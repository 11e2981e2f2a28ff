// The launcher's sync engine without a window, for the benchmarks (scripts/bench):
//   sync_engine verify LIST.json           every listed file under ./WoWClient is checked
//   sync_engine download BASE_URL CA.pem   the server's list is synced into ./WoWClient
//   sync_engine single URL CA.pem DEST     one signed download
//   sync_engine list ROOT                  prints the file list of ROOT as the server's JSON
// Prints the wall time in seconds; the caller measures peak memory.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/file.h"
#include "server/download_counter.h"
#include "server/endpoints.h"
#include "server/signed_download.h"
#include "sync/digest.h"
#include "sync/file_sync.h"

using namespace launcher;

namespace {

class CountingView : public LauncherView {
public:
    void setProgress(double value) override { last = value; }
    void setSpeedText(std::string) override {}
    void finishSync() override {}
    void showError(const Error&) override {}
    void showNews(std::vector<NewsEntry>) override {}
    double last = 0;
};

std::string readText(const char* path) {
    return readSmallFile(path).value_or("");
}

HttpClient client(const std::string& baseUrl, const char* caFile) {
    ServerSettings settings;
    settings.baseUrl = baseUrl;
    if (caFile != nullptr) settings.extraCaPem = readText(caFile);
    return HttpClient(settings);
}

int run(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    CountingView view;
    if (mode == "verify" && argc == 3) {
        std::optional<FileList> list = readFileList(readText(argv[2]));
        HttpClient offline = client("https://127.0.0.1:9", nullptr);
        syncFiles(offline, list->Files.value_or(FileMap{}), view);
        return view.last == 1.0 ? 0 : 1;
    }
    if (mode == "download" && argc == 4) {
        HttpClient http = client(argv[2], argv[3]);
        std::optional<FileMap> files = getFileList(http);
        if (!files) return 1;
        syncFiles(http, *files, view);
        return view.last == 1.0 ? 0 : 1;
    }
    if (mode == "single" && argc == 5) {
        HttpClient http = client("", argv[3]);
        Status err = downloadFileWithAuth(http, argv[2], argv[4]);
        if (err) std::cerr << err->text() << "\n";
        return err ? 1 : 0;
    }
    if (mode == "list" && argc == 3) {
        nlohmann::json files = nlohmann::json::object();
        std::filesystem::path root = argv[2];
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            auto digest = fileDigest(e.path().string());
            files[e.path().lexically_relative(root).generic_string()] = digest->value();
        }
        std::cout << nlohmann::json{{"files", files}}.dump() << "\n";
        return 0;
    }
    std::cerr << "usage: sync_engine verify LIST | download BASE_URL CA | single URL CA DEST | "
                 "list ROOT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    int status = run(argc, argv);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return status;
}
