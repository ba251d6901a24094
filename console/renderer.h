// Model -> terminal bytes. The renderer remembers what the terminal shows (cells, the
// colours it writes with, where its cursor is) and sends only what differs from the
// model: an erase for a clear, the terminal's own scroll for a scroll, a glyph for a
// changed cell, and no escape that would change nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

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
  // Inline for the room's common case: an escape of a few bytes, often of a known size.
  void append(const char* data, std::size_t size) {
    if (size <= kCapacity - size_) {
      std::memcpy(data_.data() + size_, data, size);
      size_ += size;
    } else {
      append_in_parts(data, size);
    }
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  // The first `size` bytes of a piece kept in a room of its own, copied as the whole room
  // where the buffer has that much left: a copy of a fixed size is a few moves where one of
  // a varying size is a call. What lands past `size` is written over by what follows.
  // The room is copied as whole blocks of 16 bytes, spelled out: left to itself the compiler
  // may copy it with a string instruction, whose start costs more than these few bytes.
  static constexpr std::size_t kKeptBlock = 16;
  template <std::size_t N>
  void append_kept(const std::array<char, N>& kept, std::size_t size) {
    static_assert(N % kKeptBlock == 0, "a kept piece's room is whole blocks");
    if (N > kCapacity - size_) return append_in_parts(kept.data(), size);
    copy_blocks(data_.data() + size_, kept.data(), std::make_index_sequence<N / kKeptBlock>());
    size_ += size;
  }
  void put(char c) {
    if (size_ == kCapacity) flush();
    data_[size_++] = c;
  }
  void number(int value);  // decimal
  void flush() {
    if (size_ == 0) return;
    sink_(context_, data_.data(), size_);
    size_ = 0;
    ++hand_overs_;
  }
  // Where the next byte goes, and the bytes appended since a mark taken so, as long as
  // none of them has been handed on (empty otherwise).
  struct Mark {
    std::size_t size;
    std::uint32_t hand_overs;
  };
  Mark mark() const { return {size_, hand_overs_}; }
  std::string_view since(Mark mark) const {
    if (mark.hand_overs != hand_overs_ || mark.size > size_) return {};
    return {data_.data() + mark.size, size_ - mark.size};
  }

 private:
  void append_in_parts(const char* data, std::size_t size);
  template <std::size_t... Block>
  static void copy_blocks(char* to, const char* from, std::index_sequence<Block...>) {
    (std::memcpy(to + Block * kKeptBlock, from + Block * kKeptBlock, kKeptBlock), ...);
  }

  Sink sink_;
  void* context_;
  std::array<char, kCapacity> data_;  // not cleared: untouched pages cost no memory
  std::size_t size_ = 0;
  std::uint32_t hand_overs_ = 0;
};

class Renderer {
 public:
  // What the hand-back may take at the most, the blinking glyphs drawn back included.
  static constexpr std::size_t kRestoreRoom = 1024;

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
  // A clear on a clear held back, the cursor left in the corner, is the render of a program
  // that clears in a loop, thousands of times a second: it goes straight to the erase,
  // inline, where a call and its frame would cost as much as the erase's own work.
  [[gnu::always_inline]] void render(Screen& screen, OutputBuffer& out) {
    const ScreenChanges& changes = screen.changes();
    if (!erase_held_ || !changes.only_a_clear() || screen.x() != 1 || screen.y() != 1) {
      return render_other(screen, out);
    }
    hold_clear(changes.clear_attr, out);
    keep_key_of_held_clear({1, 1});
    program_cursor_ = Place{1, 1};
    screen.forget_changes();
  }
  // Before the program waits or ends: the clear held back, and the cursor where the
  // screen has it. Moving it after every operation would only move it again at the next.
  void place_cursor(const Screen& screen, OutputBuffer& out);
  // The bytes that hand the terminal back: its scroll region, default colours and a
  // visible cursor, the cursor left where the program left it. The console hands them to
  // the terminal layer after each render, for every way out to write. While the blank
  // phase of the blink stands, the blinking glyphs are drawn back first.
  std::size_t restore_sequence(char* out, std::size_t room) const;
  // The same bytes where the renderer keeps them, valid until its next change, with a
  // number that is another whenever the bytes are: what the console hands on unchanged is
  // not copied again. `slot` is the one of kHandBackSlots they are kept in (-1: in none),
  // so that the console can keep each of a few by its slot and switch between them.
  static constexpr int kHandBackSlots = 16;
  struct KeptHandBack {
    std::string_view bytes;
    std::uint32_t serial = 0;
    int slot = -1;
  };
  KeptHandBack hand_back() const {
    // One already built for the key kept is looked up inline: it is asked for after every
    // render. Everything else is out of line.
    if (kept_key_ && (*kept_key_ & kGlyphsDrawnBack) == 0) {
      const std::size_t slot = (*kept_key_ & 0xFF) % kKnownHandBacks;
      const KnownHandBack& known = known_hand_backs_[slot];
      if (known.built && known.key == *kept_key_) {
        return {std::string_view(known.bytes.data(), known.size), known.serial,
                static_cast<int>(slot)};
      }
    }
    return hand_back_afresh();
  }
  // Without the glyphs drawn back (renderer.cpp checks they are enough).
  static constexpr std::size_t kLongestHandBack = 128;
  static constexpr std::size_t kLongestPenChange = 48;

  // Blink is drawn here, the same on every terminal (they show SGR 5 as a blink, a light
  // background or nothing at all): the console alternates the phases while the program
  // waits. Only the blinking cells whose glyph is not a blank are sent, and the cursor
  // goes back where place_cursor left it. The blank phase is not drawn where nothing has
  // been drawn yet, or where the hand-back would have no room to draw the glyphs back.
  void show_blink_phase(const Screen& screen, BlinkPhase phase, OutputBuffer& out);
  BlinkPhase blink_phase() const { return blink_phase_; }

 private:
  // What the terminal shows, as far as the renderer knows.
  enum class Front {
    inherited,  // what was there before us: it stays until the program first draws
    lost,       // no longer what we sent (a resize, a stop): the next render draws it all
    known,      // what front_ (or blank_front_) holds
  };

  // Which of the terminal's character sets its glyphs come from.
  enum class GlyphSet : std::uint8_t { ordinary, line_drawing };
  // A place on the terminal: column x, row y, from 1.
  struct Place {
    int x;
    int y;
    friend bool operator==(const Place&, const Place&) = default;
  };

  // What restore_sequence's bytes are made of, in one word: it is asked for after every
  // render, so that comparing it must cost next to nothing. The held clear's attribute is
  // bits 0-7, the cursor's place the top two bytes.
  using HandBackKey = std::uint32_t;
  static constexpr HandBackKey kHeldClear = 1u << 8;
  static constexpr HandBackKey kRegionSet = 1u << 9;
  static constexpr HandBackKey kGlyphsDrawnBack = 1u << 11;  // the blank phase of the blink stands
  static constexpr HandBackKey kExitLineDrawing = 1u << 12;
  static constexpr HandBackKey kCursorPutBack = 1u << 13;
  static constexpr int kCursorXShift = 16;
  static constexpr int kCursorYShift = 24;
  static_assert(kColumns + 1 < 256 && kRows < 256, "a place of the cursor takes a byte a count");
  // The last few built: one for each attribute a held clear has, modulo kKnownHandBacks.
  static constexpr std::size_t kKnownHandBacks = kHandBackSlots;
  struct KnownHandBack {
    HandBackKey key = 0;
    bool built = false;
    std::uint32_t serial = 0;
    std::size_t size = 0;
    std::array<char, kLongestHandBack> bytes;
  };
  HandBackKey hand_back_key() const;

  // The SGR of a change of pen, from the pen (0x100: not known) to the attribute, kept.
  // Key 0 (from pen 0 to attribute 0) is no change, never looked for: it marks a slot
  // not built.
  struct KnownPenChange {
    std::uint32_t key = 0;
    std::size_t size = 0;
    std::array<char, kLongestPenChange> bytes;
  };
  static constexpr int kKnownPenChangeBits = 6;
  static constexpr std::size_t kKnownPenChanges = 1u << kKnownPenChangeBits;
  // The bytes that send a held clear before the next one, and the pen they leave: a loop of
  // clears sends the same few. One for each attribute of the held clear but its blink bit,
  // with the pen they start from and that bit (bit 8 set: 0 marks one not built). Kept for
  // the erase of a window no larger than the screen, the cursor in its corner already: a
  // change of pen and CSI J.
  static constexpr std::size_t kLongestHeldErase = kLongestPenChange + 3;
  struct KnownHeldErase {
    std::uint16_t from_pen = 0;
    std::uint8_t pen = 0;
    std::uint8_t size = 0;
    std::array<char, (kLongestHeldErase + 15) / 16 * 16> bytes;  // whole blocks: append_kept
  };
  static_assert(kLongestHeldErase < 256);
  std::size_t build_hand_back(HandBackKey key, char* out, std::size_t room) const;
  KeptHandBack blink_hand_back(HandBackKey key) const;
  KeptHandBack hand_back_afresh() const;

  void render_other(Screen& screen, OutputBuffer& out);
  void render_changes(const Screen& screen, const ScreenChanges& changes, OutputBuffer& out);
  // A clear is held only where erase_everything found the terminal can erase in colour, and
  // until the shape or the capabilities change: a clear on it needs no new look at them.
  void hold_clear(std::uint8_t attr, OutputBuffer& out) {
    // Nothing was drawn on the clear before: it shows only its background.
    if (erase_held_ && background_of(*blank_front_) != background_of(attr)) send_held_clear(out);
    blank_front_ = attr;
    erase_held_ = true;
  }
  // send_erase(false) for the held clear, its bytes kept where they take nothing from the
  // cursor (see KnownHeldErase): what they leave is the pen, the cursor in the corner and
  // the erase sent.
  void send_held_clear(OutputBuffer& out) {
    const bool kept_form = pen_ && cursor_x_ == 1 && cursor_y_ == 1 && shape_.columns <= kColumns &&
                           shape_.rows <= kRows;
    if (!kept_form) return send_erase(false, out);
    const auto from_pen = static_cast<std::uint16_t>(0x100 | (*blank_front_ & 0x80) << 2 | *pen_);
    KnownHeldErase& known = known_held_erases_[*blank_front_ & 0x7F];
    if (known.from_pen != from_pen) return keep_held_erase(from_pen, known, out);
    blank_front_ = static_cast<std::uint8_t>(known.pen | (*blank_front_ & 0x80));
    pen_ = known.pen;
    erase_held_ = false;
    wraps_to_next_row_ = false;
    out.append_kept(known.bytes, known.size);
  }
  void keep_held_erase(std::uint16_t from_pen, KnownHeldErase& known, OutputBuffer& out);
  // The hand-back's key after a clear on a held clear, worked out from the one before where
  // that had the held clear too: a held clear puts the cursor back wherever the terminal's
  // cursor is, and the erase touches nothing else the key is made of but the held colours.
  void keep_key_of_held_clear(Place cursor) {
    if (kept_key_ && (*kept_key_ & kHeldClear) != 0 && program_cursor_ == cursor) {
      kept_key_ = (*kept_key_ & ~HandBackKey{0xFF}) | *blank_front_;
    } else {
      kept_key_.reset();
    }
  }
  void redraw_all(const Screen& screen, OutputBuffer& out);
  void fit_scroll_region(OutputBuffer& out);
  bool erase_everything(std::uint8_t attr, OutputBuffer& out);
  bool erase(std::uint8_t attr, OutputBuffer& out);
  bool front_is_blank(std::uint8_t attr) const;
  void send_erase(bool with_foreground, OutputBuffer& out);
  void erase_whole_window(OutputBuffer& out);
  void erase_above_the_rest(OutputBuffer& out);
  void erase_screen_rows(OutputBuffer& out);
  void erase_row_by_row(OutputBuffer& out);
  void erase_rectangle(OutputBuffer& out);
  void home_cursor(OutputBuffer& out);
  void scroll(std::uint8_t fill, OutputBuffer& out);
  void draw_differences(const Screen& screen, OutputBuffer& out);
  void fill_front();
  void move_cursor(int x, int y, OutputBuffer& out);
  void go_to_cell(const Row& want, int x, int y, OutputBuffer& out);
  void put_glyph(const Cell& cell, OutputBuffer& out);
  void advance_past_glyph();
  bool wraps_without_scrolling(int y) const;
  std::optional<Place> next_glyph_place() const;
  void cursor_at(int x, int y) {
    cursor_x_ = x;
    cursor_y_ = y;
    wraps_to_next_row_ = false;
  }
  int draw_run(const Row& want, int x, int columns, OutputBuffer& out);
  bool erase_blank_run(int x, int length, OutputBuffer& out);
  int repeat_glyph(const Cell& cell, int x, int length, OutputBuffer& out);
  void set_pen(std::uint8_t attr, OutputBuffer& out);
  void set_new_pen(std::uint32_t key, std::uint8_t attr, KnownPenChange& known, OutputBuffer& out);
  Place parked(Place cursor) const;
  void forget_cursor();
  void forget_pen_cursor_and_erase();
  static GlyphSet set_of(const GlyphBytes& glyph);
  bool prepare_blink_restore(const Screen& screen);
  int visible_columns() const;
  int visible_rows() const;

  TerminalShape shape_{};
  TerminalCapabilities caps_{};
  Cells front_{};
  Front front_state_ = Front::inherited;
  // After an erase the terminal is blank in one attribute, and front_ is filled only when
  // a render needs its cells: a program that clears in a loop never pays for it. Empty:
  // front_ holds the cells.
  std::optional<std::uint8_t> blank_front_;
  // A clear is sent when what follows it is known: before another clear its foreground
  // shows nowhere and is left out; before a glyph or a wait (the cursor shows it) it is
  // sent whole, so that blank cells take the colours the screen gives them. While one is
  // held, blank_front_ is its attribute.
  bool erase_held_ = false;
  // Rows of front_ the terminal may show otherwise (a terminal without back-colour erase
  // scrolled in a row of its default colours, or nothing could erase them): drawn whole.
  std::bitset<kRows> unknown_rows_;
  std::optional<GlyphSet> glyph_set_ = GlyphSet::ordinary;  // in use; empty: not known
  bool line_drawing_enabled_ = false;
  bool region_set_ = false;          // rows 1-25 made the scroll region of a taller terminal, still
                                     // perhaps in force: the hand-back resets it
  std::optional<std::uint8_t> pen_;  // the attribute the terminal writes with, where known
  // The terminal's cursor, where known: the row, and the column unless the cursor waits
  // to wrap at the last one (a column is never known without its row).
  std::optional<int> cursor_x_;
  std::optional<int> cursor_y_;
  // The cursor waits at the last column of row cursor_y_, and the next glyph is known to
  // go on at the start of the next row without scrolling. Only glyphs, SGR and the
  // character-set switches keep the wait on every terminal checked (an erase ends it on
  // xterm): anything else sent forgets it.
  bool wraps_to_next_row_ = false;
  // The screen's cursor at the last render, as the terminal can show it; empty before the
  // first render.
  std::optional<Place> program_cursor_;
  // The hand-back's key from the last time it was asked for, until the renderer changes
  // what it is made of (every public function that changes the renderer forgets it, but for
  // render's clear on a held clear, which works out the new one); empty: not known.
  mutable std::optional<HandBackKey> kept_key_;
  mutable std::array<KnownHandBack, kKnownHandBacks> known_hand_backs_{};
  mutable std::uint32_t hand_back_builds_ = 0;
  std::array<KnownPenChange, kKnownPenChanges> known_pen_changes_{};
  std::array<KnownHeldErase, 128> known_held_erases_{};
  bool held_erases_kept_ = false;  // some of known_held_erases_ is built
  // The phase the terminal shows, and while it is the blank one, the bytes that draw the
  // blinking glyphs back over it, and the hand-back made with them.
  BlinkPhase blink_phase_ = BlinkPhase::glyph;
  std::array<char, kRestoreRoom> blink_restore_{};
  std::size_t blink_restore_size_ = 0;
  mutable std::array<char, kRestoreRoom> blink_hand_back_{};
  mutable std::size_t blink_hand_back_size_ = 0;
  mutable std::uint32_t blink_hand_back_serial_ = 0;
};

}  // namespace console
