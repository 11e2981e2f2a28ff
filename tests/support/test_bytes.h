#pragma once

#include <cstddef>
#include <string>

namespace launcher::test {

// `size` bytes that look random and do not compress, the same for the same seed.
std::string noise(std::size_t size, unsigned seed);

}  // namespace launcher::test
