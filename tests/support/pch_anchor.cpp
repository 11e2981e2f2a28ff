// The one translation unit of the test programs' precompiled header: GoogleTest, cpp-httplib
// and nlohmann/json, parsed once per build instead of once per test file.
