// What libtinfo answers for a terminal, to hold the console's own reading of the terminal
// database against. Its header names every capability as a macro, so it stays in a file
// of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace terminfo_testing {

// The capabilities asked of every entry, by type.
struct CapabilityNames {
  std::vector<const char*> flags;
  std::vector<const char*> numbers;
  std::vector<const char*> strings;
};

struct LibtinfoAnswers {
  // setupterm's errret when it refused the entry (0: none or generic, 1: hardcopy);
  // nothing when it took it.
  std::optional<int> refusal;
  std::vector<bool> flags;  // tigetflag > 0
  std::vector<int> numbers;
  std::vector<std::optional<std::string>> strings;

  bool operator==(const LibtinfoAnswers&) const = default;
};

LibtinfoAnswers libtinfo_answers(const char* term, const CapabilityNames& names);

// What tputs writes for a string of the database on a terminal at no known speed: its
// padding read and, there, no delay and no padding characters sent.
std::string tputs_output(const std::string& value);

// What the comparisons ask of every entry: the standard capabilities the console reads,
// then extended ones of each type.
const CapabilityNames& compared_capabilities();

// The console's reading of an entry's bytes in libtinfo's terms, over
// compared_capabilities(): a generic entry refused as missing (0), a hardcopy one as such.
LibtinfoAnswers console_answers(std::span<const std::uint8_t> entry);

// How the console's reading of `entry` departs from libtinfo's answers (none: libtinfo
// crashed on it); empty when it does not. Where libtinfo crashes the console refuses the
// entry. An entry whose extended section is damaged may be refused where libtinfo reads
// it, but only if its standard section then reads as libtinfo reads it.
std::string departure_from_libtinfo(std::span<const std::uint8_t> entry,
                                    const std::optional<LibtinfoAnswers>& theirs);

// libtinfo's reading of entries made of any bytes. setupterm reads them from files in a
// directory of the reader's own, in a child process: some damaged entries crash libtinfo,
// and a crash is an answer too (none), after which the next entry gets a fresh child.
class LibtinfoReader {
 public:
  using Entry = std::vector<std::uint8_t>;

  LibtinfoReader(std::string directory, CapabilityNames names);
  ~LibtinfoReader();
  LibtinfoReader(const LibtinfoReader&) = delete;
  LibtinfoReader& operator=(const LibtinfoReader&) = delete;

  // One answer for each entry, in order; nothing where libtinfo crashed on it. Entries
  // go to the child together, as a round trip each would take most of the time.
  std::vector<std::optional<LibtinfoAnswers>> read(const std::vector<Entry>& entries);
  // The answer for one entry from a child that has read no other: a damaged entry can
  // leave libtinfo's memory damaged for the next ones.
  std::optional<LibtinfoAnswers> read_alone(const Entry& entry);

 private:
  void start();
  void stop();
  std::optional<LibtinfoAnswers> answer();

  std::string directory_;
  CapabilityNames names_;
  pid_t child_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace terminfo_testing
