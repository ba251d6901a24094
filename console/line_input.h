// Standard input as the programs see it: the pending characters of the last line read,
// the editor that reads a line from the keyboard, and the "%d" number reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/keys.h"

namespace console {

inline constexpr std::size_t kLineMax = 127;  // characters a line takes at the most

// What has been read from standard input but not yet taken by a number read.
class PendingInput {
 public:
  bool empty() const { return position_ == length_; }
  // End of input has been reached: from now on every read finds it at once.
  bool at_end() const { return ended_; }
  std::uint8_t peek() const { return chars_[position_]; }  // requires !empty()
  void take() { ++position_; }
  // Makes `line` (at most kLineMax characters, the rest dropped) pending, followed by a
  // line feed when the line was ended by Enter or a line end. Without one, and before the
  // end of input, it is a piece of a longer line, which goes on at the next set_line.
  void set_line(std::span<const std::uint8_t> line, bool ends_with_newline);
  void mark_end() { ended_ = true; }
  // True when what is pending is the end of its line: no more of it is to come.
  bool line_complete() const { return line_ended_ || ended_; }
  // Drops what remains of the current line, the pieces still to come included.
  void discard_line() {
    position_ = length_;
    dropping_ = !line_ended_;
  }

 private:
  std::array<std::uint8_t, kLineMax + 1> chars_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  bool line_ended_ = true;
  bool dropping_ = false;  // the pieces that come are the rest of a discarded line
};

// Where new lines come from when the pending input runs out.
class LineSource {
 public:
  // Reads one line, or the next piece of a long one, into `in` with set_line, or calls
  // in.mark_end() when none will come.
  virtual void read_line(PendingInput& in) = 0;

 protected:
  ~LineSource() = default;
};

// Lines from a byte stream (a redirected standard input), without echo. A file's line
// has no editor and no limit: a long one comes in pieces of kLineMax, and nothing of it
// is lost. A carriage return before a line feed is part of the line end, as files
// written on DOS have it; any other byte, NUL and invalid UTF-8 included, is a character.
class StreamLines final : public LineSource {
 public:
  // Reads at most `room` bytes into `buffer`: how many, 0 at the end of the stream.
  using Read = std::size_t (*)(void* context, std::uint8_t* buffer, std::size_t room);

  StreamLines(Read read, void* context) : read_(read), context_(context) {}
  void read_line(PendingInput& in) override;

 private:
  bool available();

  Read read_;
  void* context_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// scanf("%d"): 1 with v set; 0 with v unchanged when no digit comes (the rest of that
// line is dropped, so the next read waits for a fresh line); -1 with v unchanged at end
// of input. A number beyond 32 bits is consumed whole and gives -1 (0 after a minus).
int read_number(PendingInput& in, LineSource& source, std::int16_t& v);

// What the console must do on the screen for one key fed to the line editor.
enum class EditAction : std::uint8_t {
  none,          // the key is ignored
  echo,          // write `ch` at the cursor as standard output does ('\t' included)
  erase,         // remove the last echo: `columns` cells back, blanked
  done,          // Enter: echo a line end; line() is the line
  interrupt,     // Ctrl-C: the program is interrupted
  end_of_input,  // Ctrl-Z or Ctrl-D: line() is what came before it, then end of input
};

struct EditEffect {
  EditAction action = EditAction::none;
  std::uint8_t ch = 0;
  std::uint8_t columns = 0;
};

// The line editor: start, feed key codes as getch returns them, stop on done,
// interrupt or end_of_input.
class LineEditor {
 public:
  void start();
  // `key` is a decoded key (keys.h: a code, perhaps marked as a typed glyph). `column`
  // is the cursor's column (1-80) before the key's echo: a tab's echo reaches the next
  // tab stop from there, and Backspace must later take back as many cells.
  EditEffect feed(Key key, int column);
  std::span<const std::uint8_t> line() const { return {chars_.data(), length_}; }

 private:
  EditEffect take(std::uint8_t ch, std::uint8_t width);

  std::array<std::uint8_t, kLineMax> chars_{};
  std::array<std::uint8_t, kLineMax> widths_{};
  std::size_t length_ = 0;
  bool skip_scan_code_ = false;
};

}  // namespace console
