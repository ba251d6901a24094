// One compiled entry of the terminal database, answered from its bytes as term(5)
// describes them: the legacy layout (magic 0432, 16-bit numbers), the one with 32-bit
// numbers (magic 01036), and the extended section of capabilities named in the file
// (RGB, Tc). Reading the entry ourselves instead of through libtinfo keeps that library
// and the part of the C library its set-up touches out of every program: about 200 KiB
// less peak memory and a faster first byte. A damaged entry is refused or read as
// libtinfo reads it, and refused wherever libtinfo would crash on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace console {

// The sizes the format allows, the extended one being the larger.
inline constexpr std::size_t kTerminfoEntryMax = 32768;

class TerminfoEntry {
 public:
  TerminfoEntry() = default;  // not an entry
  // Bytes that are not a whole entry make one that is not; the bytes stay the caller's
  // and must outlive the entry.
  explicit TerminfoEntry(std::span<const std::uint8_t> bytes);

  bool valid() const { return valid_; }

  // By capability name: the standard ones the console reads (bce, gn, hc, colors, cup,
  // ech, el1, smacs, rmacs, acsc, enacs) and any extended one. Absent, cancelled, of
  // another type or unreadable alike: false, -1, null.
  bool flag(std::string_view name) const;
  int number(std::string_view name) const;
  const char* string(std::string_view name) const;

  // The reader's own pieces, defined beside it.
  struct Layout;  // what a layout of the format allows
  class Cursor;   // reads the sections in turn

 private:
  // A run of `count` items from byte `at`.
  struct Run {
    std::size_t at = 0;
    std::size_t count = 0;
  };
  enum class Kind : std::uint8_t { flag, number, string };

  bool read_extended(Cursor& cursor, const Layout& layout);
  // The index of an extended capability within its kind, -1 when there is none.
  int extended_index(std::string_view name, Kind kind) const;
  const char* extended_name(std::size_t i) const;
  bool flag_at(Run flags, int index) const;
  int number_at(Run numbers, int index) const;
  const char* string_at(Run offsets, Run table, int index) const;

  std::span<const std::uint8_t> bytes_;
  bool valid_ = false;
  std::size_t number_size_ = 2;
  Run flags_, numbers_, offsets_, table_;
  Run extended_flags_, extended_numbers_, extended_offsets_, extended_names_, extended_table_;
  Run names_table_;  // the part of the extended table the names' offsets count from
};

}  // namespace console
