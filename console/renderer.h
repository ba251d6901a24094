// Model -> terminal bytes. The renderer remembers what the terminal shows (cells, the
// colours it writes with, where its cursor is) and sends only what differs from the
// model: an erase for a clear, the terminal's own scroll for a scroll, a glyph for a
// changed cell, and no escape that would change nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/capabilities.h"
#include "console/screen.h"
#include "console/terminal_shape.h"

namespace console {

// Bytes on their way to the terminal. It hands them on when full, so that even a
// full redraw needs no allocation; an ordinary operation fits in one hand-over.
class OutputBuffer {
 public:
  using Sink = void (*)(void* context, const char* data, std::size_t size);
  static constexpr std::size_t kCapacity = 64 * 1024;

  OutputBuffer(Sink sink, void* context) : sink_(sink), context_(context) {}
  void append(const char* data, std::size_t size);
  void put(char c) {
    if (size_ == kCapacity) flush();
    data_[size_++] = c;
  }
  void number(int value);  // decimal, value >= 0
  void flush();
  std::size_t size() const { return size_; }

 private:
  Sink sink_;
  void* context_;
  std::array<char, kCapacity> data_;  // not cleared: untouched pages cost no memory
  std::size_t size_ = 0;
};

class Renderer {
 public:
  // The terminal as the program finds it: what it shows stays until the program draws.
  void start(TerminalShape shape, const TerminalCapabilities& capabilities = {});
  // A new size: everything is drawn again at the next render.
  void set_shape(TerminalShape shape);
  // The terminal no longer shows what we sent (it was resized, or another program used
  // it while we were stopped): the next render draws the whole screen.
  void invalidate();
  // Sends what brings the terminal to the screen's contents, and tells the screen its
  // changes are shown. The cursor is left where the drawing left it, and a clear with
  // nothing drawn on it yet may still be held back (see place_cursor).
  void render(Screen& screen, OutputBuffer& out);
  // Before the program waits or ends: the clear held back, and the cursor where the
  // screen has it. Moving it after every operation would only move it again at the next.
  void place_cursor(const Screen& screen, OutputBuffer& out);
  // The bytes that hand the terminal back: its scroll region, default colours and a
  // visible cursor, the cursor left where the program left it. The console hands them to
  // the terminal layer after each render, for every way out to write.
  std::size_t restore_sequence(char* out, std::size_t room) const;

 private:
  // What the terminal shows, as far as the renderer knows.
  enum class Front {
    inherited,  // what was there before us: it stays until the program first draws
    lost,       // no longer what we sent (a resize, a stop): the next render draws it all
    known,      // what front_ (or blank_front_) holds
  };

  void redraw_all(const Screen& screen, OutputBuffer& out);
  void fit_scroll_region(OutputBuffer& out);
  bool erase_everything(std::uint8_t attr, OutputBuffer& out);
  bool erase(std::uint8_t attr, OutputBuffer& out);
  void send_erase(bool with_foreground, OutputBuffer& out);
  void scroll(std::uint8_t fill, OutputBuffer& out);
  void draw_differences(const Screen& screen, OutputBuffer& out);
  void fill_front();
  void move_cursor(int x, int y, OutputBuffer& out);
  void go_to_cell(const Row& want, int x, int y, OutputBuffer& out);
  void put_glyph(const Cell& cell, OutputBuffer& out);
  void set_pen(std::uint8_t attr, OutputBuffer& out);
  void color_code(bool foreground, int color, OutputBuffer& out) const;
  std::size_t color_code(bool foreground, int color, char* out) const;  // its length
  void parked_cursor(int& x, int& y) const;
  int visible_columns() const;
  int visible_rows() const;

  TerminalShape shape_{};
  TerminalCapabilities caps_{};
  Cells front_{};
  Front front_state_ = Front::inherited;
  // After an erase the terminal is blank in one attribute, and front_ is filled only when
  // a render needs its cells: a program that clears in a loop never pays for it.
  int blank_front_ = -1;  // that attribute; -1: front_ holds the cells
  // A clear is sent when what follows it is known: before another clear its foreground
  // shows nowhere and is left out; before a glyph or a wait (the cursor shows it) it is
  // sent whole, so that blank cells take the colours the screen gives them.
  bool erase_held_ = false;
  // Rows of front_ the terminal may show otherwise (a terminal without back-colour erase
  // scrolled in a row of its default colours, or nothing could erase them): drawn whole.
  std::uint32_t unknown_rows_ = 0;
  std::int8_t line_drawing_ = 0;  // the line-drawing set is in use: 1; not: 0; not known: -1
  bool line_drawing_enabled_ = false;
  bool region_set_ = false;  // rows 1-25 made the scroll region of a taller terminal, still
                             // perhaps in force: the hand-back resets it
  int pen_ = -1;             // attribute the terminal writes with; -1: not known
  int cursor_x_ = 0;         // the terminal's cursor; 0: not known
  int cursor_y_ = 0;
  int program_x_ = 0;  // the screen's cursor at the last render, as the terminal can show
  int program_y_ = 0;  // it; 0: no render yet
};

}  // namespace console
