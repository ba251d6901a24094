#include "console/terminfo_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace console {

// What each layout allows, as libtinfo holds its files to it: more than this and it
// refuses the entry (the legacy layout's limits follow from its 4096-byte files).
struct TerminfoEntry::Layout {
  std::int32_t magic;
  std::size_t number_size;
  std::size_t max_strings;         // standard string offsets
  std::size_t max_extended_items;  // flags + numbers + strings twice (value and name)
  std::size_t max_extended_usage;  // the header's count of strings in the extended table
  std::size_t max_extended_table;  // bytes
};

namespace {

constexpr TerminfoEntry::Layout kLayouts[] = {
    {0432, 2, 2048, 2048, 4096, 4096},
    {01036, 4, 16384, 16384, 32767, 32768},
};

constexpr std::size_t kNamesRead = 512;

// The standard capabilities sit at fixed places in their arrays, in the order every
// compiled entry shares (tic puts a lone `bce` at flag 28, and so on); only those the
// console reads are named.
struct Standard {
  std::string_view name;
  int index;
};
constexpr Standard kStandardFlags[] = {{"am", 1}, {"xenl", 4}, {"gn", 6}, {"hc", 7}, {"bce", 28}};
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

const TerminfoEntry::Layout* layout_of(std::optional<std::int32_t> magic) {
  for (const TerminfoEntry::Layout& layout : kLayouts) {
    if (magic == layout.magic) return &layout;
  }
  return nullptr;
}

}  // namespace

// Reads the sections one after the other, as libtinfo does: each must be there whole.
class TerminfoEntry::Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t at() const { return at_; }
  std::size_t left() const { return bytes_.size() - at_; }
  bool take(std::size_t count, std::size_t item_size, Run& run) {
    if (count > left() / item_size) return false;
    run = {at_, count};
    at_ += count * item_size;
    return true;
  }
  // Past the end is the end: what follows is then missing.
  void skip(std::size_t count) { at_ += count < left() ? count : left(); }
  // The format keeps its integers on even bytes, with a pad byte after a section of an
  // odd size. libtinfo goes by the sizes the header gives, not by where it is: the two
  // differ where it reads less than the header says (the names, a table of no strings).
  // A missing pad byte is no damage.
  void skip_pad(std::size_t size) { skip(size & 1); }
  // `count` 16-bit counts, none negative.
  bool counts(std::size_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::int32_t> value = read_int(bytes_, at_, 2);
      if (!value || *value < 0) return false;
      out[i] = static_cast<std::size_t>(*value);
      at_ += 2;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

TerminfoEntry::TerminfoEntry(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
  const Layout* layout = layout_of(read_int(bytes, 0, 2));
  if (layout == nullptr) return;
  number_size_ = layout->number_size;
  Cursor cursor(bytes);
  cursor.skip(2);
  // The sizes of the names, flags, numbers, string offsets and string table.
  std::size_t header[5];
  if (!cursor.counts(header, 5) || header[3] >= layout->max_strings) return;
  // Of the terminal's names, which the console does not need, libtinfo reads no more than
  // 512 bytes, and goes on from there: a longer section is misread, a shorter file taken.
  cursor.skip(std::min<std::size_t>(header[0], kNamesRead));
  if (!cursor.take(header[1], 1, flags_)) return;
  cursor.skip_pad(header[0] + header[1]);
  if (!cursor.take(header[2], number_size_, numbers_)) return;
  // Without strings libtinfo reads no table, whatever its size says: what follows the
  // numbers is then the extended section.
  if (header[3] > 0 &&
      (!cursor.take(header[3], 2, offsets_) || !cursor.take(header[4], 1, table_))) {
    return;
  }
  cursor.skip_pad(header[4]);
  valid_ = read_extended(cursor, *layout);
}

bool TerminfoEntry::read_extended(Cursor& cursor, const Layout& layout) {
  // No room for its header: no extended section, and no damage.
  if (cursor.left() < 10) return true;
  // The counts of extended flags, numbers and strings, the number of strings in the
  // table (which libtinfo only bounds) and the table's size in bytes.
  std::size_t header[5];
  if (!cursor.counts(header, 5)) return false;
  const std::size_t names = header[0] + header[1] + header[2];
  if (names + header[2] >= layout.max_extended_items || header[3] >= layout.max_extended_usage ||
      header[4] >= layout.max_extended_table) {
    return false;
  }
  // libtinfo crashes on a table with nothing named in it.
  if (names == 0 && header[4] > 0) return false;
  Run offsets_and_names;
  if (!cursor.take(header[0], 1, extended_flags_)) return false;
  cursor.skip_pad(header[0]);
  if (!cursor.take(header[1], number_size_, extended_numbers_) ||
      !cursor.take(header[2] + names, 2, offsets_and_names) ||
      !cursor.take(header[4], 1, extended_table_)) {
    return false;
  }
  extended_offsets_ = {offsets_and_names.at, header[2]};
  extended_names_ = {offsets_and_names.at + 2 * header[2], names};
  // The names follow the strings' values in the table: libtinfo finds where by adding up
  // the values it could read, and the names count from there.
  std::size_t values = 0;
  for (std::size_t i = 0; i < header[2]; ++i) {
    const char* value = string_at(extended_offsets_, extended_table_, static_cast<int>(i));
    if (value != nullptr) values += std::strlen(value) + 1;
  }
  if (values > extended_table_.count) return false;
  names_table_ = {extended_table_.at + values, extended_table_.count - values};
  // A name libtinfo cannot read crashes some of its look-ups: refused, as it cannot be
  // told which.
  for (std::size_t i = 0; i < names; ++i) {
    if (extended_name(i) == nullptr) return false;
  }
  return true;
}

const char* TerminfoEntry::extended_name(std::size_t i) const {
  const std::optional<std::int32_t> offset = read_int(bytes_, extended_names_.at + 2 * i, 2);
  return string_in(bytes_.data() + names_table_.at, names_table_.count, offset.value_or(-1));
}

int TerminfoEntry::extended_index(std::string_view name, Kind kind) const {
  // Each kind's names in turn: flags, numbers, strings. Should a file repeat a name, its
  // first place counts, as in libtinfo.
  const std::size_t counts[] = {extended_flags_.count, extended_numbers_.count,
                                extended_offsets_.count};
  std::size_t first = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kind); ++k) first += counts[k];
  const std::size_t count = counts[static_cast<std::size_t>(kind)];
  for (std::size_t i = 0; i < count; ++i) {
    if (extended_name(first + i) == name) return static_cast<int>(i);
  }
  return -1;
}

bool TerminfoEntry::flag_at(Run flags, int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= flags.count) return false;
  // Only 1 is set, as libtinfo counts it: 0 is absent, 0376 cancelled, and any other
  // byte is damage.
  return bytes_[flags.at + static_cast<std::size_t>(index)] == 1;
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
