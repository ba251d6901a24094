#include "tests/support/libtinfo_answers.h"

#include <curses.h>
#include <term.h>

namespace terminfo_testing {

LibtinfoAnswers libtinfo_answers(const char* term, const std::vector<const char*>& flags,
                                 const std::vector<const char*>& numbers,
                                 const std::vector<const char*>& strings) {
  LibtinfoAnswers answers;
  int error = 0;
  if (setupterm(term, -1, &error) != 0) {
    answers.refusal = error;
    // A refused entry is left as the current terminal, still allocated.
    if (cur_term != nullptr) del_curterm(cur_term);
    return answers;
  }
  for (const char* name : flags) answers.flags.push_back(tigetflag(name) > 0);
  for (const char* name : numbers) answers.numbers.push_back(tigetnum(name));
  for (const char* name : strings) {
    const char* value = tigetstr(name);
    answers.strings.push_back(value == nullptr || value == reinterpret_cast<char*>(-1)
                                  ? std::nullopt
                                  : std::optional<std::string>(value));
  }
  del_curterm(cur_term);
  return answers;
}

}  // namespace terminfo_testing
