// The line editor and the "%d" reader together, as scanf drives them: keys typed into the
// editor become lines, and the reader takes numbers from them until the input ends.
//
// Input: the first byte picks the column the first line starts in; every other byte is a
// key code as getch returns it. When the keys run out the input ends, as after Ctrl-Z.
//
// What must hold, for any keys:
// - the editor echoes only what the line will hold (printable characters and tabs, a tab
//   as wide as the way to the next stop), Backspace takes back exactly one echo, and the
//   line handed to the reader is what is left on the screen;
// - every read ends, takes something from the input or reports its end, and once the end
//   is reported it is reported again at once;
// - the results and values are those of the reading rules, worked out here again over the
//   same lines by a plain reference reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "console/line_input.h"

namespace {

using console::EditAction;
using console::EditEffect;
using console::kLineMax;
using console::LineEditor;
using console::LineSource;
using console::PendingInput;

constexpr int kColumns = 80;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Line {
  std::string text;  // with its '\n' when Enter ended it
  bool last;         // end of input follows
};

bool same(std::span<const std::uint8_t> line, const std::string& echoed) {
  return line.size() == echoed.size() &&
         std::equal(line.begin(), line.end(), echoed.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Types the keys into the editor line by line, keeping the cursor's column as the screen
// would, and records every line it hands over.
class TypedLines final : public LineSource {
 public:
  TypedLines(std::span<const std::uint8_t> keys, int column) : keys_(keys), column_(column) {}

  void read_line(PendingInput& in) override {
    check(!ended_);  // a reader that has seen the end must not ask again
    editor_.start();
    std::string echoed;
    std::vector<std::uint8_t> widths;
    while (next_ < keys_.size()) {
      const EditEffect effect = editor_.feed(keys_[next_++], column_);
      switch (effect.action) {
        case EditAction::none:
          break;
        case EditAction::echo: {
          const bool tab = effect.ch == '\t';
          check(tab || (effect.ch >= 32 && effect.ch != 127));
          check(effect.columns == (tab ? 8 - (column_ - 1) % 8 : 1));
          check(echoed.size() < kLineMax);
          echoed += static_cast<char>(effect.ch);
          widths.push_back(effect.columns);
          column_ = (column_ - 1 + effect.columns) % kColumns + 1;
          break;
        }
        case EditAction::erase:
          check(!widths.empty() && effect.columns == widths.back());
          column_ = (column_ - 1 - effect.columns + kColumns) % kColumns + 1;
          echoed.pop_back();
          widths.pop_back();
          break;
        case EditAction::done:
          check(same(editor_.line(), echoed));
          hand_over(in, echoed + '\n', false);
          column_ = 1;
          return;
        case EditAction::interrupt:  // the program would end here: so does its input
          hand_over(in, "", true);
          return;
        case EditAction::end_of_input:
          check(same(editor_.line(), echoed));
          hand_over(in, echoed, true);
          return;
      }
    }
    hand_over(in, std::string(editor_.line().begin(), editor_.line().end()), true);
  }

  const std::vector<Line>& lines() const { return lines_; }

 private:
  void hand_over(PendingInput& in, const std::string& text, bool last) {
    const bool newline = !text.empty() && text.back() == '\n';
    const std::string chars = newline ? text.substr(0, text.size() - 1) : text;
    in.set_line({reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()}, newline);
    if (last) in.mark_end();
    ended_ = last;
    lines_.push_back({text, last});
  }

  std::span<const std::uint8_t> keys_;
  std::size_t next_ = 0;
  int column_;
  LineEditor editor_;
  std::vector<Line> lines_;
  bool ended_ = false;
};

// The reading rules over recorded lines, in the most direct form.
class ReferenceReader {
 public:
  explicit ReferenceReader(const std::vector<Line>& lines) : lines_(lines) {}

  int read(std::int16_t& v) {
    for (;;) {  // blanks, tabs and line ends, across lines
      if (at_ == text().size()) {
        if (ended()) return -1;
        check(static_cast<std::size_t>(line_ + 1) < lines_.size());  // as many lines as asked
        ++line_;
        at_ = 0;
        continue;
      }
      const char c = text()[at_];
      if (c != ' ' && c != '\t' && c != '\n') break;
      ++at_;
    }
    const bool negative = text()[at_] == '-';
    if (text()[at_] == '-' || text()[at_] == '+') ++at_;
    if (at_ == text().size() && ended()) return -1;
    if (at_ == text().size() || !digit(text()[at_])) {
      at_ = text().size();
      return 0;
    }
    std::uint64_t n = 0;
    bool too_big = false;
    for (; at_ < text().size() && digit(text()[at_]); ++at_) {
      n = n * 10 + static_cast<std::uint64_t>(text()[at_] - '0');
      too_big = too_big || n > 0xFFFFFFFFu;
      if (too_big) n = 0;
    }
    const auto low = static_cast<std::uint16_t>(negative ? 0x10000u - (n & 0xFFFFu) : n);
    v = too_big ? static_cast<std::int16_t>(negative ? 0 : -1) : static_cast<std::int16_t>(low);
    return 1;
  }

  std::size_t lines_read() const { return line_ + 1; }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  const std::string& text() const {
    static const std::string none;
    return line_ < 0 ? none : lines_[static_cast<std::size_t>(line_)].text;
  }
  bool ended() const { return line_ >= 0 && lines_[static_cast<std::size_t>(line_)].last; }

  const std::vector<Line>& lines_;
  long line_ = -1;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TypedLines typed({data + 1, size - 1}, 1 + data[0] % kColumns);
  PendingInput pending;

  struct Read {
    int result;
    std::int16_t value;
  };
  std::vector<Read> reads;
  std::int16_t v = 12345;
  for (;;) {
    const std::int16_t before = v;
    const int result = console::read_number(pending, typed, v);
    check(result >= -1 && result <= 1);
    check(result == 1 || v == before);
    reads.push_back({result, v});
    if (result == -1) break;
    // Every read that reports no end takes at least one character typed or one line end.
    check(reads.size() <= 2 * size + 2);
  }
  std::int16_t again = v;
  check(console::read_number(pending, typed, again) == -1 && again == v);

  ReferenceReader reference(typed.lines());
  std::int16_t w = 12345;
  for (const Read& read : reads) {
    check(reference.read(w) == read.result);
    check(w == read.value);
  }
  check(reference.lines_read() == typed.lines().size());
  return 0;
}
