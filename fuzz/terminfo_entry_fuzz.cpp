// A compiled terminal database entry made of any bytes: whatever a file in a terminfo
// directory may hold, truncated, corrupted or not an entry at all.
//
// What must hold, for any input:
// - nothing is read outside the bytes (the sanitizers see to it);
// - every string answered lies whole within the bytes, its NUL included;
// - numbers are -1 or more;
// - bytes that are not an entry answer nothing;
// - the entry reads as libtinfo reads it (read in a child process of its own), refused
//   where libtinfo crashes, and refused or read so where its extended section is damaged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/terminfo_entry.h"
#include "tests/support/libtinfo_answers.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The standard capabilities the console reads, and extended ones of every type.
constexpr const char* kNames[] = {"bce",   "gn",    "hc",   "colors", "cup", "ech", "el1",
                                  "smacs", "rmacs", "acsc", "enacs",  "RGB", "Tc",  "AX",
                                  "U8",    "XT",    "kUP",  "Ms",     ""};

void check_bounds(std::span<const std::uint8_t> bytes) {
  const console::TerminfoEntry entry(bytes);
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  for (const char* name : kNames) {
    const bool flag = entry.flag(name);
    const int number = entry.number(name);
    const char* string = entry.string(name);
    check(number >= -1);
    if (string != nullptr) {
      check(string >= begin && string < begin + bytes.size());
      check(std::memchr(string, '\0', static_cast<std::size_t>(begin + bytes.size() - string)) !=
            nullptr);
    }
    if (!entry.valid()) check(!flag && number == -1 && string == nullptr);
  }
}

// libtinfo's reader, in a directory of its own removed at the end of the run.
class Libtinfo {
 public:
  Libtinfo() {
    char pattern[] = "/tmp/terminfo_entry_fuzz.XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    directory_ = pattern;
    reader_ = std::make_unique<terminfo_testing::LibtinfoReader>(
        directory_, terminfo_testing::compared_capabilities());
  }
  ~Libtinfo() {
    reader_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // How the console's reading departs from libtinfo's; checked again against a child
  // that has read nothing else before it counts.
  std::string departure(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> entry(bytes.begin(), bytes.end());
    const std::string first =
        terminfo_testing::departure_from_libtinfo(bytes, reader_->read({entry})[0]);
    return first.empty()
               ? first
               : terminfo_testing::departure_from_libtinfo(bytes, reader_->read_alone(entry));
  }

 private:
  std::string directory_;
  std::unique_ptr<terminfo_testing::LibtinfoReader> reader_;
};

void check_against_libtinfo(std::span<const std::uint8_t> bytes) {
  // The search passes over a larger file, which libtinfo would read in part.
  if (bytes.size() > console::kTerminfoEntryMax) return;
  static Libtinfo libtinfo;
  const std::string departure = libtinfo.departure(bytes);
  if (!departure.empty()) std::fprintf(stderr, "%s\n", departure.c_str());
  check(departure.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_bounds(bytes);
  check_against_libtinfo(bytes);
  return 0;
}
