// The pending input line, the line editor and the "%d" number reader. Everything here is
// a plain value over fixed arrays: the console drives it with keys and lines, and tests
// drive it the same way without a terminal.
#include "console/line_input.h"

#include <algorithm>

#include "console/screen.h"

namespace console {

// ---------------------------------------------------------------- pending input

void PendingInput::set_line(std::span<const std::uint8_t> line, bool ends_with_newline) {
  position_ = 0;
  if (dropping_) {
    length_ = 0;
    dropping_ = !ends_with_newline;
    return;
  }
  line_ended_ = ends_with_newline;
  const std::size_t kept = std::min(line.size(), kLineMax);
  std::copy_n(line.begin(), kept, chars_.begin());
  length_ = kept;
  if (ends_with_newline) chars_[length_++] = '\n';
}

// ---------------------------------------------------------------- stream lines

void StreamLines::read_line(PendingInput& in) {
  std::array<std::uint8_t, kLineMax> piece;
  std::size_t length = 0;
  for (;;) {
    if (!available()) {
      if (length > 0) in.set_line({piece.data(), length}, false);
      in.mark_end();
      return;
    }
    std::uint8_t c = buffer_[position_++];
    if (c == '\r' && available() && buffer_[position_] == '\n') c = buffer_[position_++];
    if (c == '\n') {
      in.set_line({piece.data(), length}, true);
      return;
    }
    piece[length++] = c;
    if (length == piece.size()) {
      in.set_line({piece.data(), length}, false);
      return;
    }
  }
}

bool StreamLines::available() {
  if (position_ < filled_) return true;
  filled_ = read_(context_, buffer_.data(), buffer_.size());
  position_ = 0;
  return filled_ > 0;
}

// ---------------------------------------------------------------- number reader

namespace {

bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Skips blanks, tabs and line feeds, asking for lines as they run out. False at end of
// input: nothing but the end is left.
bool skip_to_next_character(PendingInput& in, LineSource& source) {
  for (;;) {
    if (in.empty()) {
      if (in.at_end()) return false;
      source.read_line(in);
      continue;
    }
    if (!is_space(in.peek())) return true;
    in.take();
  }
}

// True when a character of the current line is pending, once the next piece of a long
// line has been read if the last one ran out.
bool more_of_the_line(PendingInput& in, LineSource& source) {
  while (in.empty()) {
    if (in.line_complete()) return false;
    source.read_line(in);
  }
  return true;
}

// The low 16 bits of the magnitude, read as a signed value and negated after a minus.
std::int16_t low_word(std::uint32_t magnitude, bool negative) {
  auto bits = static_cast<std::uint16_t>(magnitude & 0xFFFFu);
  if (negative) bits = static_cast<std::uint16_t>(0x10000u - bits);
  return static_cast<std::int16_t>(bits);
}

}  // namespace

int read_number(PendingInput& in, LineSource& source, std::int16_t& v) {
  if (!skip_to_next_character(in, source)) return -1;

  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.take();
  }
  if (!more_of_the_line(in, source) || !is_digit(in.peek())) {
    if (in.empty() && in.at_end()) return -1;
    // Leaving the offending character pending would make every later read fail at once
    // without waiting; dropping its line lets the user type again.
    in.discard_line();
    return 0;
  }

  std::uint32_t magnitude = 0;
  bool too_big = false;
  constexpr std::uint32_t kMax = 0xFFFFFFFFu;
  while (more_of_the_line(in, source) && is_digit(in.peek())) {
    const auto digit = static_cast<std::uint32_t>(in.peek() - '0');
    in.take();
    if (too_big) continue;  // the rest of an oversized number is swallowed, not left over
    if (magnitude > (kMax - digit) / 10) {
      too_big = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (too_big) {
    v = negative ? std::int16_t{0} : std::int16_t{-1};
  } else {
    v = low_word(magnitude, negative);
  }
  return 1;
}

// ---------------------------------------------------------------- line editor

namespace {

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kDelete = 127;
constexpr int kTabStop = 8;

bool is_printable(std::uint8_t key) { return key >= 32 && key != kDelete; }

// Cells from `column` up to the next tab stop. The column is clamped so that a caller's
// slip cannot give a width outside 1-8.
std::uint8_t tab_width(int column) {
  const int c = std::clamp(column, 1, kColumns);
  return static_cast<std::uint8_t>(kTabStop - (c - 1) % kTabStop);
}

}  // namespace

void LineEditor::start() {
  length_ = 0;
  skip_scan_code_ = false;
}

EditEffect LineEditor::feed(Key key, int column) {
  if (skip_scan_code_) {
    skip_scan_code_ = false;
    return {};
  }
  if ((key & kTypedGlyph) != 0) return take(code_of(key), 1);
  switch (key) {
    case 0:
      skip_scan_code_ = true;
      return {};
    case kEnter:
    case kLineFeed:
      return {EditAction::done, 0, 0};
    case kCtrlC:
      return {EditAction::interrupt, 0, 0};
    case kCtrlZ:
    case kCtrlD:
      return {EditAction::end_of_input, 0, 0};
    case kBackspace:
      if (length_ == 0) return {};
      --length_;
      return {EditAction::erase, 0, widths_[length_]};
    default:
      break;
  }
  if (key != kTab && !is_printable(static_cast<std::uint8_t>(key))) return {};
  const auto ch = static_cast<std::uint8_t>(key);
  return take(ch, key == kTab ? tab_width(column) : std::uint8_t{1});
}

EditEffect LineEditor::take(std::uint8_t ch, std::uint8_t width) {
  if (length_ == kLineMax) return {};
  chars_[length_] = ch;
  widths_[length_] = width;
  ++length_;
  return {EditAction::echo, ch, width};
}

}  // namespace console
