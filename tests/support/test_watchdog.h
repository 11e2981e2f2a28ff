#pragma once

// A test program that runs many tests in one process (the Windows ones, under Wine) would
// sit at ctest's time limit when one test hangs, and say nothing of where. The watchdog
// ends such a test early and says which test, at which step (test::step), it stood.

#include <chrono>
#include <string>

namespace launcher::test {

// Installs the watchdog: a test that runs for longer than `limit` ends the process with
// status 3 after one line naming the test and its last step.
void watchTests(std::chrono::seconds limit);

// Names where the running test stands now ("case: an empty address").
void step(const std::string& where);

}  // namespace launcher::test
