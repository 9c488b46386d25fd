// Messages of the command line, worded as the window words them.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The message as the window's error box shows it: a full stop is appended
// when the last character's code is above that of the full stop.
std::string WithFullStop(std::string_view message);

} // namespace cli
