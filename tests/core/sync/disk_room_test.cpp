/*
 * Checks that take returns the bytes lacking, where 0 means the amount stays reserved until give.
 */
#include "core/sync/disk_room.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(DiskRoom, DownloadsUnderWayCountAgainstTheFreeSpace) {
    DiskRoom room;
    EXPECT_EQ(room.take(100, 250), 0u);
    EXPECT_EQ(room.take(100, 250), 0u);
    EXPECT_EQ(room.take(100, 250), 50u) << "the third would fill the disk with the other two";
    room.give(100);
    EXPECT_EQ(room.take(100, 250), 0u) << "room again once one has ended";
    // 200 are reserved, so 240 leaves 40 and 60 lacks 20.
    EXPECT_EQ(room.take(60, 240), 20u) << "the disk itself got fuller meanwhile";
}

}  // namespace
}  // namespace launcher
