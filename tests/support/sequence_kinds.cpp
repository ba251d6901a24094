/*
 * Reduces terminal output to the kinds of control sequence it uses, each with the offset where it
 * first appears, and reports those missing from a catalogue kept as a markdown table. Scanner
 * walks the bytes once; its handlers share one read position, each starting just past the
 * introducer and moving on over what it consumes. Names are built as words with single spaces, and
 * the catalogue must spell them exactly so, since uncatalogued() compares plain strings. Sequences
 * cut off by the end of the input are not named.
 */
#include "tests/support/sequence_kinds.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "tests/support/emulator.h"

namespace pty_testing {
namespace {

// Indexed by the byte itself, so the order is that of the codes and the 32 entries cover all that
// is_control() accepts.
constexpr std::array<std::string_view, 32> kC0Names = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

bool is_control(unsigned char b) { return b < 0x20; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool is_csi_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
// Wider than the CSI finals: after a bare ESC the bytes 0x30 to 0x3F end the sequence too, as in
// `ESC 7`, whereas in a CSI they are parameters.
bool is_escape_final(unsigned char b) { return b >= 0x30 && b <= 0x7E; }
bool cancels(unsigned char b) { return b == 0x18 || b == 0x1A; }  // CAN, SUB

// Finals whose first number says which function is meant, not how far or how many.
constexpr std::string_view kSelectedByNumber = "JKncq";

// The introducers of control strings after ESC, and their names.
struct StringIntroducer {
  char byte;
  std::string_view name;
};
constexpr StringIntroducer kStrings[] = {
    {'P', "DCS"}, {']', "OSC"}, {'X', "SOS"}, {'^', "PM"}, {'_', "APC"}};

// Gives at least one part, and keeps empty ones: "" yields one empty field and "1;;2" yields "1",
// "", "2". Callers rely on this to treat a missing number as a field. The parts are views into
// `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// An empty field reads as 0, the default of SGR, and so does a number too large for int, because
// from_chars then leaves `value` untouched.
int number_of(std::string_view field) {
  int value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

// The words of a kind, one space between them, empty ones left out.
std::string words(std::initializer_list<std::string_view> parts) {
  std::string kind;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!kind.empty()) kind += ' ';
    kind += part;
  }
  return kind;
}

// Each byte a word, a space as SP: `$q` -> `$ q`.
std::string spaced(std::string_view bytes) {
  std::string text;
  for (const char b : bytes) {
    if (!text.empty()) text += ' ';
    if (b == ' ') {
      text += "SP";
    } else {
      text += b;
    }
  }
  return text;
}

// SGR colour numbers come in runs of eight that are one function each.
std::string sgr_kind(int n) {
  // 34 becomes "SGR 30-37", while 39, just outside its run, stays "SGR 39".
  for (const int base : {30, 40, 90, 100}) {
    if (n >= base && n <= base + 7) {
      return "SGR " + std::to_string(base) + "-" + std::to_string(base + 7);
    }
  }
  return "SGR " + std::to_string(n);
}

// Good for one run() only, which moves the result out. Printable bytes and those from 0x80 up are
// passed over as text, so only the ESC forms of the introducers are recognised, not the 8-bit
// ones.
class Scanner {
 public:
  explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

  std::map<std::string, std::size_t> run() {
    while (at_ < bytes_.size()) {
      const std::size_t start = at_;
      const auto b = byte();
      ++at_;
      if (b == kEsc) {
        escape(start);
      } else if (is_control(b)) {
        note(std::string(kC0Names[b]), start);
      } else if (b == 0x7F) {
        note("DEL", start);
      }
    }
    return std::move(kinds_);
  }

 private:
  unsigned char byte() const { return static_cast<unsigned char>(bytes_[at_]); }
  bool at_end() const { return at_ >= bytes_.size(); }

  // emplace leaves an existing entry alone, so the offset kept is that of the first occurrence.
  void note(std::string kind, std::size_t offset) { kinds_.emplace(std::move(kind), offset); }

  // A control byte met inside a sequence. Returns true when the sequence goes on (the
  // control is carried out on the way, as terminals do); false when it ends here: CAN or
  // SUB cancel it, and an ESC starts the next one.
  bool control_inside(std::size_t offset) {
    const auto b = byte();
    // The ESC is left unread, so that run() meets it next and starts a new sequence there.
    if (b == kEsc) return false;
    ++at_;
    note(std::string(kC0Names[b]), offset);
    return !cancels(b);
  }

  // Bytes of `accept` from here on; false when the sequence ended on the way (cut off by
  // the end, cancelled, or a new ESC).
  template <class Accept>
  bool gather(Accept accept, std::string& into) {
    // On true, the position rests on the first byte that is neither a control nor accepted, which
    // the caller reads as the next part or the final. Controls are tested first, so they never end
    // up in `into`.
    while (!at_end()) {
      const auto b = byte();
      if (is_control(b)) {
        if (!control_inside(at_)) return false;
      } else if (accept(b)) {
        into += static_cast<char>(b);
        ++at_;
      } else {
        return true;
      }
    }
    return false;
  }

  void escape(std::size_t start) {
    std::string intermediates;
    if (!gather(is_intermediate, intermediates) || at_end()) return;
    const auto final_byte = static_cast<char>(byte());
    ++at_;
    // `[` and the string introducers have their special meaning only directly after ESC; with an
    // intermediate between, the same byte is an ordinary final. `ESC ( B` is noted as "ESC ( B".
    if (intermediates.empty()) {
      if (final_byte == '[') return csi(start);
      for (const StringIntroducer& s : kStrings) {
        if (s.byte == final_byte) return control_string(s.name, start);
      }
    }
    if (!is_escape_final(static_cast<unsigned char>(final_byte)))
      return note("malformed ESC", start);
    note(words({"ESC", spaced(intermediates + final_byte)}), start);
  }

  void csi(std::size_t start) {
    std::string parameters, intermediates;
    if (!gather(is_parameter, parameters) || !gather(is_intermediate, intermediates) || at_end()) {
      return;
    }
    const auto final_byte = byte();
    ++at_;
    if (!is_csi_final(final_byte)) return note("malformed CSI", start);
    std::string_view marker, numbers = parameters;
    // Only a leading private marker is split off, so `?25` gives "?" and "25". It also keeps `CSI
    // > ... m` from being read as colours and attributes below.
    if (!numbers.empty() &&
        std::string_view("<=>?").find(numbers.front()) != std::string_view::npos) {
      marker = numbers.substr(0, 1);
      numbers.remove_prefix(1);
    }
    const std::string final_text(1, static_cast<char>(final_byte));
    if (final_byte == 'm' && marker.empty() && intermediates.empty()) return sgr(numbers, start);
    if (final_byte == 'h' || final_byte == 'l') {
      // One sequence can set several modes, and each is a kind of its own: `CSI ?25;1h` notes "CSI
      // ? 25 h" and "CSI ? 1 h", both at the same offset.
      for (const std::string_view mode : split(numbers, ';')) {
        note(words({"CSI", marker, mode, spaced(intermediates), final_text}), start);
      }
      return;
    }
    // `CSI 2J` becomes "CSI 2 J", but `CSI 5;10H` becomes just "CSI H", so that cursor positions
    // do not each make a new kind.
    const bool selected =
        kSelectedByNumber.find(static_cast<char>(final_byte)) != std::string_view::npos;
    note(words({"CSI", marker, selected ? numbers : "", spaced(intermediates), final_text}), start);
  }

  void sgr(std::string_view numbers, std::size_t start) {
    const std::vector<std::string_view> fields = split(numbers, ';');
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view field = fields[i];
      if (field.find(':') != std::string_view::npos) {
        // Sub-parameters: the colour's form is in its first two.
        const std::vector<std::string_view> sub = split(field, ':');
        // The field holds a colon, so split() gives at least two parts: `38:2::10:20:30` is noted
        // as "SGR 38:2".
        note(words({"SGR", std::string(sub[0]) + ":" + std::string(sub[1])}), start);
        continue;
      }
      const int n = number_of(field);
      if ((n == 38 || n == 48 || n == 58) && i + 1 < fields.size()) {
        const int form = number_of(fields[i + 1]);
        note("SGR " + std::to_string(n) + ";" + std::to_string(form), start);
        // Steps over the colour's own numbers, with the loop's ++i adding one more. In
        // `38;5;196;1` i goes from 0 to 2 and then 3, so the next kind is "SGR 1"; otherwise 5 and
        // 196 would pass for attributes.
        i += form == 2 ? 4 : form == 5 ? 2 : 1;
        continue;
      }
      note(sgr_kind(n), start);
    }
  }

  // DCS, OSC and the like: up to the string terminator (ESC \, or BEL after OSC).
  void control_string(std::string_view name, std::size_t start) {
    std::string head;
    if (name == "DCS") {
      std::string parameters, intermediates;
      if (!gather(is_parameter, parameters) || !gather(is_intermediate, intermediates) ||
          at_end()) {
        return;
      }
      // The parameters are dropped and the final byte is kept, so `ESC P 1 $ q` is headed "$ q".
      // The byte is only looked at here; the loop below steps over it.
      head = spaced(intermediates + static_cast<char>(byte()));
    } else if (name == "OSC") {
      // Only the leading number tells one OSC from another: a title set with `0;text` is "OSC 0",
      // whatever the text.
      std::size_t end = at_;
      while (end < bytes_.size() && bytes_[end] >= '0' && bytes_[end] <= '9') ++end;
      head = bytes_.substr(at_, end - at_);
    }
    for (; !at_end(); ++at_) {
      const auto b = byte();
      // The string itself is not noted, but CAN or SUB is left in place for run() to note as a
      // control.
      if (cancels(b)) return;
      // In the other strings BEL is just content and does not end them.
      if (b == kBel && name == "OSC") break;
      if (b == kEsc) {
        if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '\\') ++at_;
        break;
      }
    }
    if (at_end()) return;  // cut off
    ++at_;
    note(words({name, head}), start);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::map<std::string, std::size_t> kinds_;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::map<std::string, std::size_t> sequence_kinds(std::string_view bytes) {
  return Scanner(bytes).run();
}

std::set<std::string> catalogued_kinds(std::string_view markdown) {
  std::set<std::string> kinds;
  for (std::string_view line : split(markdown, '\n')) {
    line = trimmed(line);
    if (!line.starts_with('|')) continue;
    line.remove_prefix(1);
    const std::string_view cell = trimmed(line.substr(0, line.find('|')));
    // Skips header and separator rows, whose first cell is not in backticks; the size test rules
    // out an empty pair. A cell with two code spans is rejected below, by the backtick found
    // inside.
    if (cell.size() < 3 || cell.front() != '`' || cell.back() != '`') continue;
    const std::string_view code = cell.substr(1, cell.size() - 2);
    if (code.find('`') == std::string_view::npos) kinds.emplace(code);
  }
  return kinds;
}

std::string uncatalogued(std::string_view bytes, const std::set<std::string>& catalogue) {
  std::string report;
  for (const auto& [kind, offset] : sequence_kinds(bytes)) {
    if (catalogue.contains(kind)) continue;
    // Shows up to 16 bytes before the sequence and 40 in all: offset 100 starts at 84, offset 10
    // at 0, since the unsigned subtraction would wrap. Entries come in order of name, not of
    // offset.
    const std::size_t from = offset < 16 ? 0 : offset - 16;
    report += "`" + kind + "` at byte " + std::to_string(offset) + ": " +
              escape_bytes(bytes.substr(from, 40)) + "\n";
  }
  return report;
}

}  // namespace pty_testing
