// A compiled terminal database entry made of any bytes: whatever a file in a terminfo
// directory may hold, truncated, corrupted or not an entry at all.
//
// What must hold, for any input:
// - nothing is read outside the bytes (the sanitizers see to it);
// - every string answered lies whole within the bytes, its NUL included;
// - numbers are -1 or more;
// - bytes that are not an entry answer nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "console/terminfo_entry.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The standard capabilities the console reads, and extended ones of every type.
constexpr const char* kNames[] = {"bce",   "gn",    "hc",   "colors", "cup", "ech", "el1",
                                  "smacs", "rmacs", "acsc", "enacs",  "RGB", "Tc",  "AX",
                                  "U8",    "XT",    "kUP",  "Ms",     ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const console::TerminfoEntry entry(std::span<const std::uint8_t>(data, size));
  const auto* begin = reinterpret_cast<const char*>(data);
  for (const char* name : kNames) {
    const bool flag = entry.flag(name);
    const int number = entry.number(name);
    const char* string = entry.string(name);
    check(number >= -1);
    if (string != nullptr) {
      check(string >= begin && string < begin + size);
      check(std::memchr(string, '\0', static_cast<std::size_t>(begin + size - string)) != nullptr);
    }
    if (!entry.valid()) check(!flag && number == -1 && string == nullptr);
  }
  return 0;
}
