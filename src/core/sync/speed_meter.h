#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/net/byte_counter.h"
#include "core/sync/sync_view.h"
#include "platform/one_shot_event.h"

namespace launcher {

// Once a second shows "Общая скорость: " and the bytes counted in `downloaded` since the
// previous tick, until `doneSpeed` is set; while `idle` says nothing is under way (the sync
// waits for the player alone) the label is clear, as at the end. Late ticks do not pile up.
void speedMeter(SyncView& view, const ByteCounter& downloaded, const OneShotEvent& doneSpeed,
                std::chrono::steady_clock::duration period = std::chrono::seconds(1),
                const std::atomic<bool>* idle = nullptr);

}  // namespace launcher
