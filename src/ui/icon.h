#pragma once

#include <QIcon>
#include <span>

namespace launcher {

// Every image of an ICO file ("favicon.ico"), as one icon.
QIcon iconFromIco(std::span<const unsigned char> ico);

}  // namespace launcher
