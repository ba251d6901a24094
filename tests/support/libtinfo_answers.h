// What libtinfo answers for a terminal, to hold the console's own reading of the terminal
// database against. Its header names every capability as a macro, so it stays in a file
// of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace terminfo_testing {

struct LibtinfoAnswers {
  // setupterm's errret when it refused the entry (0: none or generic, 1: hardcopy);
  // nothing when it took it.
  std::optional<int> refusal;
  std::vector<bool> flags;  // tigetflag > 0
  std::vector<int> numbers;
  std::vector<std::optional<std::string>> strings;
};

LibtinfoAnswers libtinfo_answers(const char* term, const std::vector<const char*>& flags,
                                 const std::vector<const char*>& numbers,
                                 const std::vector<const char*>& strings);

}  // namespace terminfo_testing
