// The fewest bytes that take a terminal through the screens a program's stream showed:
// the floor its byte count is measured against (bench/README.md says how it is reckoned).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace bench {

// The bytes a stream must hold at least: `waits` are the stream's lengths at the moments
// the program sat waiting for a key; the end of the stream is the last screen.
std::size_t byte_floor(std::string_view stream, const std::vector<std::size_t>& waits);

}  // namespace bench
