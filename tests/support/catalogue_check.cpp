/*
 * Parses the catalogue once into a set shared by all callers, then reports a stream's unlisted
 * kinds as a non-fatal failure.
 */
#include "tests/support/catalogue_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/sequence_kinds.h"

namespace pty_testing {

const std::set<std::string>& sequence_catalogue() {
  static const std::set<std::string> kinds = [] {
    std::ifstream file(PANTALLA_SEQUENCES_CATALOGUE);
    std::stringstream text;
    text << file.rdbuf();
    return catalogued_kinds(text.str());
  }();
  // Tested outside the initialiser, so each call that gets an empty set adds a failure, not just
  // the first.
  if (kinds.empty()) ADD_FAILURE() << "no kind of sequence read from " PANTALLA_SEQUENCES_CATALOGUE;
  return kinds;
}

void expect_catalogued(std::string_view stream) {
  const std::string missing = uncatalogued(stream, sequence_catalogue());
  EXPECT_TRUE(missing.empty()) << "sent, but not in docs/sequences.md:\n" << missing;
}

}  // namespace pty_testing
