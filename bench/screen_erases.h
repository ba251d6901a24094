// Where a stream erases the whole screen: ESC [ 2 J, or ESC [ J with the cursor known at
// the top left corner (after ESC [ H, with nothing but colours and erases since), which
// erases the same cells. A clear is one of either, so the two count alike.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace bench {

struct ScreenErase {
  std::size_t begin;  // the erase's ESC
  std::size_t end;    // just past its final byte
};

inline std::vector<ScreenErase> screen_erases(std::string_view stream) {
  std::vector<ScreenErase> erases;
  bool home = false;
  for (std::size_t at = 0; at < stream.size();) {
    if (stream.substr(at, 2) != "\x1b[") {
      home = false;  // a glyph, a control or another escape: the cursor may have moved
      ++at;
      continue;
    }
    std::size_t end = at + 2;
    while (end < stream.size() && stream[end] >= 0x20 && stream[end] <= 0x3F) ++end;
    if (end == stream.size()) break;
    const std::string_view parameters = stream.substr(at + 2, end - at - 2);
    const char final = stream[end++];
    const bool whole = final == 'J' && (parameters == "2" || (home && parameters.empty()));
    if (whole) erases.push_back({at, end});
    if (final == 'H') {
      home = parameters.empty() || parameters == "1" || parameters == "1;1";
    } else if (final != 'm' && final != 'J') {
      home = false;
    }
    at = end;
  }
  return erases;
}

}  // namespace bench
