// What a terminal sends for the keys the tests type, and the PC codes they become.
#pragma once

#include <string_view>

namespace pty_testing::keys {

inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\033";     // 27, once the pause has shown it alone
inline constexpr std::string_view kBackspace = "\x7f";  // 8
inline constexpr std::string_view kCtrlC = "\x03";      // 3: an ordinary key to getch
inline constexpr std::string_view kCtrlZ = "\x1a";      // ends the input of a line read
inline constexpr std::string_view kF1 = "\033OP";       // 0, 59
inline constexpr std::string_view kUp = "\033[A";       // 0, 72
inline constexpr std::string_view kDown = "\033[B";     // 0, 80
inline constexpr std::string_view kAltN = "\033n";      // 0, 49: a menu's item 1
inline constexpr std::string_view kAltM = "\033m";      // 0, 50: a menu's item 2

}  // namespace pty_testing::keys
