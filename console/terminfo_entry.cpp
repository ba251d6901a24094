#include "console/terminfo_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace console {
namespace {

constexpr std::int32_t kLegacyMagic = 0432;
constexpr std::int32_t kWideNumbersMagic = 01036;

// The standard capabilities sit at fixed places in their arrays, in the order every
// compiled entry shares (tic puts a lone `bce` at flag 28, and so on); only those the
// console reads are named.
struct Standard {
  std::string_view name;
  int index;
};
constexpr Standard kStandardFlags[] = {{"gn", 6}, {"hc", 7}, {"bce", 28}};
constexpr Standard kStandardNumbers[] = {{"colors", 13}};
constexpr Standard kStandardStrings[] = {{"cup", 10},   {"smacs", 25},  {"ech", 37}, {"rmacs", 38},
                                         {"acsc", 146}, {"enacs", 155}, {"el1", 269}};

template <std::size_t N>
int standard_index(const Standard (&table)[N], std::string_view name) {
  for (const Standard& s : table) {
    if (s.name == name) return s.index;
  }
  return -1;
}

// The start of the next 16-bit word: the format keeps its integers on even bytes.
std::size_t even(std::size_t at) { return at + (at & 1); }

// The little-endian signed integer of `size` (2 or 4) bytes at `at`; none past the end.
std::optional<std::int32_t> read_int(std::span<const std::uint8_t> bytes, std::size_t at,
                                     std::size_t size) {
  if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
  if (size == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(value);
}

// The NUL-terminated string at `offset` into `table` (`size` bytes); null when the offset
// is out of the table or the string runs past its end.
const char* string_in(const std::uint8_t* table, std::size_t size, std::int32_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= size) return nullptr;
  const auto* at = reinterpret_cast<const char*>(table + offset);
  return std::memchr(at, '\0', size - static_cast<std::size_t>(offset)) == nullptr ? nullptr : at;
}

}  // namespace

TerminfoEntry::TerminfoEntry(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
  // Magic, then the sizes of the names, flags, numbers, string offsets and string table.
  std::int32_t header[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const std::optional<std::int32_t> value = read_int(bytes, 2 * i, 2);
    if (!value || (i > 0 && *value < 0)) return;
    header[i] = *value;
  }
  if (header[0] == kWideNumbersMagic) {
    number_size_ = 4;
  } else if (header[0] != kLegacyMagic) {
    return;
  }
  const auto size = [&header](int i) { return static_cast<std::size_t>(header[i]); };
  std::size_t at = 12 + size(1);
  flags_ = {at, size(2)};
  at = even(at + size(2));
  numbers_ = {at, size(3)};
  at += size(3) * number_size_;
  offsets_ = {at, size(4)};
  at += size(4) * 2;
  table_ = {at, size(5)};
  at += size(5);
  if (at > bytes.size()) return;
  valid_ = true;
  // Past the legacy sections, an extended section may follow; one that does not fit
  // leaves the entry without extended capabilities.
  read_extended(even(at));
}

void TerminfoEntry::read_extended(std::size_t at) {
  // The counts of extended flags, numbers and strings, the number of items in the table
  // (implied by the rest) and the table's size in bytes.
  std::size_t header[5];
  for (std::size_t i = 0; i < 5; ++i) {
    const std::optional<std::int32_t> value = read_int(bytes_, at + 2 * i, 2);
    if (!value || *value < 0) return;
    header[i] = static_cast<std::size_t>(*value);
  }
  at += 10;
  const Run flags{at, header[0]};
  at = even(at + flags.count);
  const Run numbers{at, header[1]};
  at += numbers.count * number_size_;
  const Run offsets{at, header[2]};
  at += offsets.count * 2;
  // One name for each capability, flags first, then numbers, then strings.
  const Run names{at, flags.count + numbers.count + offsets.count};
  at += names.count * 2;
  const Run table{at, header[4]};
  if (at + table.count > bytes_.size()) return;
  extended_flags_ = flags;
  extended_numbers_ = numbers;
  extended_offsets_ = offsets;
  extended_names_ = names;
  extended_table_ = table;
  // The names follow the last of the strings' values in the table.
  for (std::size_t i = 0; i < offsets.count; ++i) {
    const char* value = string_at(offsets, table, static_cast<int>(i));
    if (value == nullptr) continue;
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + table.at);
    names_from_ =
        std::max(names_from_, static_cast<std::size_t>(value - start) + std::strlen(value) + 1);
  }
}

int TerminfoEntry::extended_index(std::string_view name, Kind kind) const {
  if (names_from_ > extended_table_.count) return -1;
  const std::uint8_t* names = bytes_.data() + extended_table_.at + names_from_;
  const std::size_t names_size = extended_table_.count - names_from_;
  for (std::size_t i = 0; i < extended_names_.count; ++i) {
    const std::optional<std::int32_t> offset = read_int(bytes_, extended_names_.at + 2 * i, 2);
    const char* candidate = string_in(names, names_size, offset.value_or(-1));
    if (candidate == nullptr || std::string_view(candidate) != name) continue;
    // tic writes each name once; should a file repeat one, its first place counts.
    const std::size_t flags = extended_flags_.count;
    const std::size_t numbers = extended_numbers_.count;
    if (i < flags) return kind == Kind::flag ? static_cast<int>(i) : -1;
    if (i < flags + numbers) return kind == Kind::number ? static_cast<int>(i - flags) : -1;
    return kind == Kind::string ? static_cast<int>(i - flags - numbers) : -1;
  }
  return -1;
}

bool TerminfoEntry::flag_at(Run flags, int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= flags.count) return false;
  // 1 is set; 0 absent and 0376 (-2) cancelled.
  return static_cast<std::int8_t>(bytes_[flags.at + static_cast<std::size_t>(index)]) > 0;
}

int TerminfoEntry::number_at(Run numbers, int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= numbers.count) return -1;
  const std::optional<std::int32_t> value =
      read_int(bytes_, numbers.at + static_cast<std::size_t>(index) * number_size_, number_size_);
  return value && *value >= 0 ? *value : -1;
}

const char* TerminfoEntry::string_at(Run offsets, Run table, int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= offsets.count) return nullptr;
  const std::optional<std::int32_t> offset =
      read_int(bytes_, offsets.at + 2 * static_cast<std::size_t>(index), 2);
  return string_in(bytes_.data() + table.at, table.count, offset.value_or(-1));
}

bool TerminfoEntry::flag(std::string_view name) const {
  if (!valid_) return false;
  const int index = standard_index(kStandardFlags, name);
  return index >= 0 ? flag_at(flags_, index)
                    : flag_at(extended_flags_, extended_index(name, Kind::flag));
}

int TerminfoEntry::number(std::string_view name) const {
  if (!valid_) return -1;
  const int index = standard_index(kStandardNumbers, name);
  return index >= 0 ? number_at(numbers_, index)
                    : number_at(extended_numbers_, extended_index(name, Kind::number));
}

const char* TerminfoEntry::string(std::string_view name) const {
  if (!valid_) return nullptr;
  const int index = standard_index(kStandardStrings, name);
  return index >= 0
             ? string_at(offsets_, table_, index)
             : string_at(extended_offsets_, extended_table_, extended_index(name, Kind::string));
}

}  // namespace console
