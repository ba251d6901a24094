// The pictures of the programs' screens shown in the README: for each, the program, the keys
// that bring it to the moment pictured, and a text that proves it got there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screen_pictures {

// Text that must stand at (x, y) when the picture is taken; without it the keys went astray
// or the program does not draw that screen yet, and no picture is made.
struct Landmark {
  int x;
  int y;
  std::string_view utf8;
};

struct Picture {
  std::string_view name;     // the file docs/<name>.svg
  std::string_view program;  // one of the nine
  std::string_view title;    // in Spanish, like the programs
  // Typed one at a time; after each the program is left to settle on its next key wait.
  std::vector<std::string_view> keys;
  Landmark landmark;
  // The picture is of the screen the program leaves when it ends after the last keys.
  bool ends = false;
  // The console blinks some cells while the program waits: the picture is of their glyph
  // phase, the cells blank in the other phase drawn blinking.
  bool blinks = false;
};

const std::vector<Picture>& pictures();

// Runs the picture's program from `program_dir` on an 80 x 25 pseudo-terminal, plays its
// keys and returns the SVG; on failure returns nothing and says why in `error`.
std::optional<std::string> take(const Picture& picture, const std::string& program_dir,
                                std::string& error);

}  // namespace screen_pictures
