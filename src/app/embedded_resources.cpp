#include "app/embedded_resources.h"

extern "C" {
extern const unsigned char launcher_wowExeData_begin[];
extern const unsigned char launcher_wowExeData_end[];
extern const unsigned char launcher_faviconData_begin[];
extern const unsigned char launcher_faviconData_end[];
extern const unsigned char launcher_extraCaData_begin[];
extern const unsigned char launcher_extraCaData_end[];
}

namespace launcher {

std::span<const unsigned char> wowExeData() {
    return {launcher_wowExeData_begin, launcher_wowExeData_end};
}

std::span<const unsigned char> faviconData() {
    return {launcher_faviconData_begin, launcher_faviconData_end};
}

std::string_view extraCaData() {
    return {reinterpret_cast<const char*>(launcher_extraCaData_begin),
            static_cast<std::size_t>(launcher_extraCaData_end - launcher_extraCaData_begin)};
}

}  // namespace launcher
