#include "console/terminal_database.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace console {
namespace {

// ---- The locale's character set ---------------------------------------------------

// One conversion through iconv; 0 when the target set has no such character.
std::size_t convert(iconv_t converter, const char* in, std::size_t in_size, char* out,
                    std::size_t room) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state each time
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  std::size_t out_left = room;
  if (iconv(converter, &in_at, &in_size, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return 0;
  }
  // A stateful set may need its shift state closed.
  if (iconv(converter, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return 0;
  }
  return in_size == 0 ? room - out_left : 0;
}

std::size_t to_charset(void* context, char32_t c, char* out, std::size_t room) {
  char utf8[4];
  return convert(static_cast<iconv_t>(context), utf8, cp850::utf8_encode(c, utf8), out, room);
}

// Code page 850 code of each byte from 0x80 up, typed alone in the set: only single-byte
// sets have any.
TypedCodes typed_codes_of(iconv_t to_utf8) {
  TypedCodes codes;
  codes.fill(-1);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char in = static_cast<char>(byte);
    char out[8];
    const std::size_t n = convert(to_utf8, &in, 1, out, sizeof out);
    cp850::Utf8Decoder decoder;
    for (std::size_t i = 0; i < n; ++i) {
      const cp850::Utf8Step step = decoder.feed(static_cast<std::uint8_t>(out[i]));
      if (step.result == cp850::Utf8Step::Result::done && i + 1 == n) {
        codes[byte - 0x80] = static_cast<std::int16_t>(cp850::from_unicode(step.code_point));
      }
    }
  }
  return codes;
}

// The locale the environment names for characters, in the C library's order.
const char* character_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// A name that says its set is UTF-8 (es_ES.UTF-8, C.utf8) is taken at its word: loading
// the locale only to learn so cost a third of a megabyte and a tenth of a millisecond,
// more than the rest of the start.
bool names_utf8(const char* name) {
  const char* dot = name == nullptr ? nullptr : std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string_view set(dot + 1);
  set = set.substr(0, set.find('@'));
  auto same = [&set](std::string_view want) {
    return set.size() == want.size() &&
           std::equal(set.begin(), set.end(), want.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return same("utf-8") || same("utf8");
}

bool names_no_charset(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

void read_charset(const char* acsc, GlyphTable& glyphs, TypedCharset& typed) {
  if (names_utf8(character_locale_name())) return;  // what the capabilities hold already
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  if (locale == static_cast<locale_t>(nullptr)) return;
  char codeset[64] = "ANSI_X3.4-1968";
  const char* name = nl_langinfo_l(CODESET, locale);
  if (name != nullptr && std::strlen(name) < sizeof codeset) std::strcpy(codeset, name);
  freelocale(locale);
  if (std::strcmp(codeset, "UTF-8") == 0) return;  // what the capabilities hold already

  iconv_t from_utf8 = iconv_open(codeset, "UTF-8");
  iconv_t to_utf8 = iconv_open("UTF-8", codeset);
  if (from_utf8 != reinterpret_cast<iconv_t>(-1) && to_utf8 != reinterpret_cast<iconv_t>(-1)) {
    glyphs = charset_glyphs(&to_charset, from_utf8, acsc);
    typed.utf8 = false;
    typed.codes = typed_codes_of(to_utf8);
  } else {
    // glibc knows every set a locale can name; without a converter, plain ASCII is safe.
    glyphs = charset_glyphs([](void*, char32_t, char*, std::size_t) -> std::size_t { return 0; },
                            nullptr, acsc);
    typed.utf8 = false;
    typed.codes.fill(-1);
  }
  if (from_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(from_utf8);
  if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
}

// ---- The terminal database --------------------------------------------------------

// The whole file, or as much as fills the buffer; 0 when it cannot be opened or is no
// regular file. A FIFO, a terminal or a device where an entry should be would block the
// read, or the open itself, before the program has said anything: it is opened without
// waiting and without becoming the controlling terminal, and passed over.
std::size_t read_file(const char* path, TerminfoBuffer& buffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return 0;
  }
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + size, buffer.size() - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return size;
}

// The entry in one directory (`directory` then `suffix`), under the name's first character
// or, as on a file system that folds case, under its two hex digits.
TerminfoEntry entry_in(std::string_view directory, std::string_view suffix, std::string_view term,
                       TerminfoBuffer& buffer) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term.front());
  const char hex[2] = {kHex[first >> 4], kHex[first & 0xF]};
  for (const std::string_view subdirectory : {term.substr(0, 1), std::string_view(hex, 2)}) {
    char path[PATH_MAX];
    const std::string_view parts[] = {directory, suffix, "/", subdirectory, "/", term};
    std::size_t length = 0;
    for (const std::string_view part : parts) length += part.size();
    if (length >= sizeof path) continue;
    char* at = path;
    for (const std::string_view part : parts) at = std::copy(part.begin(), part.end(), at);
    *at = '\0';
    const std::size_t size = read_file(path, buffer);
    if (size > kTerminfoEntryMax) continue;
    const TerminfoEntry entry(std::span<const std::uint8_t>(buffer.data(), size));
    if (entry.valid()) return entry;
  }
  return {};
}

// Where the padding that starts at `at` ends, as tputs reads one: `$<`, a number (digits,
// a point and more digits), any of `*` and `/`, then `>`; null when none starts there.
const char* padding_end(const char* at) {
  if (at[0] != '$' || at[1] != '<') return nullptr;
  const auto digits = [](const char* p) {
    while (*p >= '0' && *p <= '9') ++p;
    return p;
  };
  const char* p = at + 2;
  if (*p != '.' && digits(p) == p) return nullptr;
  p = digits(p);
  if (*p == '.') p = digits(p + 1);
  while (*p == '*' || *p == '/') ++p;
  return *p == '>' ? p + 1 : nullptr;
}

bool announces_direct_colour(const char* colorterm) {
  return colorterm != nullptr &&
         (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

ColorMode colour_mode(const TerminfoEntry& entry, const QuirkEffects& quirks,
                      const char* colorterm) {
  const int colors = entry.number("colors");
  // RGB may be a flag, or a number or string that says how the bits are shared: any of
  // them means direct colour.
  if (entry.flag("RGB") || entry.number("RGB") >= 0 || entry.string("RGB") != nullptr ||
      entry.flag("Tc")) {
    return ColorMode::direct;
  }
  const bool contradicted = colors < 256 || quirks.no_direct_colour;
  if (announces_direct_colour(colorterm) && !contradicted) return ColorMode::direct;
  return colors >= 16 ? ColorMode::sixteen : ColorMode::eight;
}

// ---- The refusal line ---------------------------------------------------------------

// Room for the words around TERM's value, and the most of the value shown: a value from
// the environment may be of any length.
constexpr std::size_t kRefusalWordsMax = 160;
constexpr std::size_t kLongestValueShown = 64;
constexpr char kCutMark[] = "...";
constexpr std::size_t kPieceMax = 8;  // one character's bytes, or one escape, and a NUL

// A line for standard error, written through the glyphs of the locale's set, never past
// its room.
class LineWriter {
 public:
  LineWriter(char* out, std::size_t room, const GlyphTable& glyphs)
      : out_(out), room_(room), glyphs_(glyphs) {}
  std::size_t size() const { return size_; }

  void put(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && size_ < room_; ++i) out_[size_++] = bytes[i];
  }

  // Our own words, in UTF-8: each character in the set, as a plain stand-in where it
  // lacks it, or left out where only the line-drawing set has it.
  void say(const char* text) {
    cp850::Utf8Decoder decoder;
    for (; *text != '\0'; ++text) {
      const cp850::Utf8Step step = decoder.feed(static_cast<std::uint8_t>(*text));
      if (step.result != cp850::Utf8Step::Result::done) continue;
      if (step.code_point < 0x80) {
        const char c = static_cast<char>(step.code_point);
        put(&c, 1);
      } else if (const int code = cp850::from_unicode(step.code_point); code >= 0) {
        const GlyphBytes& g = glyphs_[code];
        if (!g.line_drawing) put(g.bytes.data(), g.size);
      }
    }
  }

  // A value from the environment, as text in at most `most` bytes: each character the
  // set shows as itself, every other byte (a control, invalid UTF-8, a character the set
  // lacks) and the backslash as a visible escape; cut with a mark where it is longer.
  void show(const char* value, std::size_t most) {
    const bool whole = shown_size(value, most) <= most;
    const std::size_t room = whole ? most : most - std::min(most, sizeof kCutMark - 1);
    std::size_t shown = 0;
    for (const char* at = value; *at != '\0';) {
      char piece[kPieceMax];
      const std::size_t taken = next_piece(at, piece);
      const std::size_t size = std::strlen(piece);
      if (shown + size > room) break;
      put(piece, size);
      shown += size;
      at += taken;
    }
    if (!whole) put(kCutMark, sizeof kCutMark - 1);
  }

  // The size written, the line ended with a line feed even where the room ran out.
  std::size_t ended() {
    if (size_ > 0 && out_[size_ - 1] != '\n') out_[size_ - 1] = '\n';
    return size_;
  }

 private:
  // The bytes of a character in the set when it shows it as itself: no stand-in, nor a
  // character of the line-drawing set; empty otherwise.
  std::string_view shown_in_set(char32_t c) const {
    const int code = cp850::from_unicode(c);
    if (code < 0x80) return {};
    const GlyphBytes& g = glyphs_[code];
    if (g.line_drawing || (g.size == 1 && static_cast<unsigned char>(g.bytes[0]) < 0x80)) {
      return {};
    }
    return {g.bytes.data(), g.size};
  }

  // The text for what starts at `at` (NUL-terminated, in `piece`) and how many bytes of
  // the value it stands for.
  std::size_t next_piece(const char* at, char* piece) const {
    const auto first = static_cast<unsigned char>(at[0]);
    if (first >= 0x20 && first < 0x7F) {
      piece[0] = first == '\\' ? '\\' : at[0];
      piece[1] = first == '\\' ? '\\' : '\0';
      piece[2] = '\0';
      return 1;
    }
    cp850::Utf8Decoder decoder;
    std::size_t length = 0;
    cp850::Utf8Step step{cp850::Utf8Step::Result::need_more, 0};
    while (step.result == cp850::Utf8Step::Result::need_more && at[length] != '\0') {
      step = decoder.feed(static_cast<std::uint8_t>(at[length++]));
    }
    const std::string_view shown =
        step.result == cp850::Utf8Step::Result::done ? shown_in_set(step.code_point) : "";
    if (!shown.empty()) {
      std::memcpy(piece, shown.data(), shown.size());
      piece[shown.size()] = '\0';
      return length;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escape[] = {'\\', 'x', kHex[first >> 4], kHex[first & 0xF], '\0'};
    std::memcpy(piece, escape, sizeof escape);
    return 1;
  }

  // The size of the value as shown, counted no further than past `most`.
  std::size_t shown_size(const char* at, std::size_t most) const {
    std::size_t size = 0;
    while (*at != '\0' && size <= most) {
      char piece[kPieceMax];
      at += next_piece(at, piece);
      size += std::strlen(piece);
    }
    return size;
  }

  char* out_;
  std::size_t room_;
  const GlyphTable& glyphs_;
  std::size_t size_ = 0;
};

}  // namespace

std::optional<ControlString> sent_string(const char* value) {
  if (value == nullptr) return std::nullopt;
  char sent[ControlString::kCapacity + 1];
  std::size_t size = 0;
  for (const char* at = value; *at != '\0';) {
    if (const char* end = padding_end(at); end != nullptr) {
      at = end;
    } else if ((at[0] == '$' && at[1] == '<') || size == ControlString::kCapacity) {
      return std::nullopt;
    } else {
      sent[size++] = *at++;
    }
  }
  sent[size] = '\0';
  return ControlString::of(sent);
}

TerminfoEntry find_terminfo_entry(const char* term, TerminfoBuffer& buffer) {
  const std::string_view name = term == nullptr ? "" : term;
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos) return {};
  TerminfoEntry entry;
  const auto found_in = [&](std::string_view directory, std::string_view suffix = {}) {
    if (directory.empty()) return false;
    entry = entry_in(directory, suffix, name, buffer);
    return entry.valid();
  };
  // libtinfo goes on past $TERMINFO to the other places, and so do we: a directory of
  // one's own entries hides none of the system's.
  const char* terminfo = std::getenv("TERMINFO");
  if (terminfo != nullptr && found_in(terminfo)) return entry;
  const char* home = std::getenv("HOME");
  if (home != nullptr && found_in(home, "/.terminfo")) return entry;
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view rest = dirs;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view directory = rest.substr(0, colon);
      if (found_in(directory.empty() ? "/etc/terminfo" : directory)) return entry;
      if (colon == rest.npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (found_in(directory)) return entry;
  }
  return {};
}

DatabaseReading read_terminal_database(const char* term, const char* colorterm) {
  DatabaseReading reading;
  // The locale's territory or language is the best word a terminal program has on the
  // keyboard: the terminal sends characters, never where their keys are.
  reading.layout = layout_of_locale(character_locale_name());
  reading.locale_names_no_charset = names_no_charset(character_locale_name());
  TerminalCapabilities& caps = reading.capabilities;
  // The refusal is said in the locale's character set too.
  const auto refused = [&](TerminalRefusal why) {
    reading.refusal = why;
    read_charset(nullptr, caps.glyphs, reading.typed);
    return reading;
  };
  if (term == nullptr || *term == '\0') return refused(TerminalRefusal::unset);
  if (std::strcmp(term, "dumb") == 0) return refused(TerminalRefusal::dumb);
  // Static, so that only the pages the file fills are ever touched; the capabilities
  // are copied out of it before the reading returns.
  static TerminfoBuffer buffer;
  const TerminfoEntry entry = find_terminfo_entry(term, buffer);
  // A generic entry (gn) describes no terminal in particular, a hardcopy one (hc) a
  // printer: refused as libtinfo's set-up refused them, as unknown and as unaddressable.
  if (!entry.valid() || entry.flag("gn")) return refused(TerminalRefusal::unknown);
  const char* cup = entry.string("cup");
  if (entry.flag("hc") || cup == nullptr) return refused(TerminalRefusal::cannot_address);
  if (!std::string_view(cup).starts_with("\x1b[")) return refused(TerminalRefusal::not_ansi);
  const QuirkEffects quirks = quirks_of(term);
  caps.colors = colour_mode(entry, quirks, colorterm);
  caps.back_color_erase = entry.flag("bce") || quirks.erases_in_background;
  caps.erase_characters = entry.string("ech") != nullptr;
  caps.erase_to_line_start = entry.string("el1") != nullptr;
  caps.automatic_margins = entry.flag("am");
  caps.waits_at_last_column = entry.flag("xenl");
  const char* acsc = nullptr;
  const std::optional<ControlString> enter = sent_string(entry.string("smacs"));
  const std::optional<ControlString> leave = sent_string(entry.string("rmacs"));
  // No enacs needs none; one the console cannot send leaves the set unusable.
  const char* enable = entry.string("enacs");
  const std::optional<ControlString> enabled =
      enable == nullptr ? std::optional<ControlString>(ControlString{}) : sent_string(enable);
  if (enter && !enter->empty() && leave && !leave->empty() && enabled) {
    acsc = entry.string("acsc");
    caps.enable_line_drawing = *enabled;
    caps.enter_line_drawing = *enter;
    caps.exit_line_drawing = *leave;
  }
  read_charset(acsc, caps.glyphs, reading.typed);
  // Only a set the glyphs use is switched to.
  bool uses_line_drawing = false;
  for (const GlyphBytes& g : caps.glyphs) uses_line_drawing = uses_line_drawing || g.line_drawing;
  if (!uses_line_drawing) {
    caps.enable_line_drawing = caps.enter_line_drawing = caps.exit_line_drawing = {};
  }
  return reading;
}

std::size_t refusal_line(TerminalRefusal refusal, const char* term, const GlyphTable& glyphs,
                         char* out, std::size_t room) {
  const char* before = "";
  const char* after = "";
  switch (refusal) {
    case TerminalRefusal::none:
      return 0;
    case TerminalRefusal::unset:
      before =
          "La variable TERM no está definida: este programa necesita saber qué terminal "
          "es para situar el cursor.\n";
      term = nullptr;
      break;
    case TerminalRefusal::unknown:
      before = "El terminal «";
      after =
          "» no está en la base de datos de terminales: no se sabe cómo situar el "
          "cursor en él.\n";
      break;
    case TerminalRefusal::dumb:
    case TerminalRefusal::cannot_address:
      before = "El terminal «";
      after = "» no puede situar el cursor, y este programa lo necesita.\n";
      break;
    case TerminalRefusal::not_ansi:
      before = "El terminal «";
      after = "» no entiende las secuencias ANSI con que este programa dibuja.\n";
      break;
  }
  // The words after TERM are kept whole, so that the line always ends.
  char tail[kRefusalWordsMax];
  LineWriter words(tail, sizeof tail, glyphs);
  words.say(after);
  LineWriter line(out, room, glyphs);
  line.say(before);
  if (term != nullptr) {
    const std::size_t tail_size = words.size();
    line.show(term, std::min(kLongestValueShown, room - std::min(room, line.size() + tail_size)));
  }
  line.put(tail, words.size());
  return line.ended();
}

}  // namespace console
