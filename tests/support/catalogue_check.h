// Holds a stream the console sent against the catalogue of sequences (docs/sequences.md):
// a kind the catalogue does not list fails the test that saw it.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace pty_testing {

// The kinds docs/sequences.md lists, read once; a test failure when it cannot be read.
const std::set<std::string>& sequence_catalogue();

// A test failure naming each kind in `stream` that the catalogue does not list.
void expect_catalogued(std::string_view stream);

}  // namespace pty_testing
