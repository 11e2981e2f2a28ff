/*
 * Checks the order in which tasksFor puts the sync tasks and the size each one carries, by
 * reducing the tasks to their keys and comparing these with a literal list.
 */
#include "core/sync/sync_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace launcher {
namespace {

// With sizes the large files go first; without, the list's order stays.
TEST(TasksFor, TheLargestFilesStartFirstWhenTheListSaysTheirSizes) {
    // a.txt leads here but gets the smallest size below, so an order left as it was cannot pass
    // for one by size.
    const FileMap files{{"a.txt", "1"}, {"big.mpq", "2"}, {"mid.mpq", "3"}, {"z.txt", "4"}};
    auto keys = [](const std::vector<SyncTask>& tasks) {
        std::vector<std::string> out;
        for (const SyncTask& t : tasks) out.push_back(t.key);
        return out;
    };
    EXPECT_EQ(keys(tasksFor(FileList{files, {}}, ClientInstall::besideLauncher())),
              (std::vector<std::string>{"a.txt", "big.mpq", "mid.mpq", "z.txt"}));
    // Sizes 900, 500 and 1 move a.txt from first to third; z.txt has none and follows even the
    // size of 1.
    EXPECT_EQ(keys(tasksFor(FileList{files, {{"big.mpq", 900}, {"mid.mpq", 500}, {"a.txt", 1}}},
                            ClientInstall::besideLauncher())),
              (std::vector<std::string>{"big.mpq", "mid.mpq", "a.txt", "z.txt"}))
        << "a file with no size keeps its place after the others";
    std::vector<SyncTask> hinted =
        tasksFor(FileList{files, {{"big.mpq", 900}}}, ClientInstall::besideLauncher());
    // big.mpq, the only file with a size, moves from second place to index 0.
    EXPECT_EQ(hinted[0].size, std::optional<std::uint64_t>(900));
    // An unknown size stays empty instead of becoming 0.
    EXPECT_EQ(hinted[1].size, std::nullopt);
}

}  // namespace
}  // namespace launcher
