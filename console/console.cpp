// The one console of the process: the screen model, its renderer and the keyboard,
// behind the operations of console.h. What the operations change is drawn when the
// program takes a key, clears or ends, and sent in one write when it waits or ends (see
// Console::changed). The bytes go the way terminal.h's table gives: draw renders into
// the drawing and commits it to the terminal layer's room, flush writes the room out.
#include "console/console.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>

#include "console/cell_console.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/terminal_answers.h"
#include "console/terminal_database.h"
#include "console/terminal_quirks.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLongestGathering = std::chrono::milliseconds(10);

// The steady clock read from the C library where it has the clocks (the C++ runtime's
// steady_clock::now would be the programs' one use of that library). The 10 ms bound,
// checked at every operation, is read from the coarse clock, which reads at a fraction of
// the cost and whose tick (a few milliseconds at most) is well inside the bound.
#ifdef CLOCK_MONOTONIC
Clock::time_point read_clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return Clock::time_point(std::chrono::seconds(now.tv_sec) +
                           std::chrono::nanoseconds(now.tv_nsec));
}
Clock::time_point steady_now() { return read_clock(CLOCK_MONOTONIC); }
#ifdef CLOCK_MONOTONIC_COARSE
Clock::time_point gathering_now() { return read_clock(CLOCK_MONOTONIC_COARSE); }
#else
Clock::time_point gathering_now() { return steady_now(); }
#endif
#else
Clock::time_point steady_now() { return Clock::now(); }
Clock::time_point gathering_now() { return Clock::now(); }
#endif
// Each phase of the blink: under two blinks a second, well under the three flashes a second
// that photosensitivity guidance sets as the limit, and near the PC's own rate.
constexpr auto kBlinkPhase = std::chrono::milliseconds(450);
// A build for comparing two versions' streams byte for byte holds the gathering clock, so
// that the 10 ms bound cannot split one run's drawing where the other's is whole.
#ifdef PANTALLA_HELD_CLOCK
constexpr bool kGatheringClockHeld = true;
#else
constexpr bool kGatheringClockHeld = false;
#endif

void gather_in_room(void*, const char* data, std::size_t size) { terminal::gather(data, size); }

// Text headed for a redirected stream: UTF-8, as a Unix file expects.
class StreamText {
 public:
  explicit StreamText(terminal::Stream stream) : stream_(stream) {}
  ~StreamText() { flush(); }
  void put(std::uint8_t code) {
    if (size_ + 4 > buffer_.size()) flush();
    if (code == '\n' || code == '\t' || code == '\a') {
      buffer_[size_++] = static_cast<char>(code);
    } else {
      size_ += cp850::glyph_utf8(code, buffer_.data() + size_);
    }
  }
  void flush() {
    terminal::write_stream(stream_, buffer_.data(), size_);
    size_ = 0;
  }

 private:
  terminal::Stream stream_;
  std::array<char, 512> buffer_{};
  std::size_t size_ = 0;
};

class Console;
Console& the_console();

class Console {
 public:
  Console() {
    const char* term = std::getenv("TERM");
    const DatabaseReading reading = read_terminal_database(term, std::getenv("COLORTERM"));
    if (reading.refusal != TerminalRefusal::none) {
      // Nothing has been sent to the terminal, nor its modes changed: it stays as it was.
      char line[256];
      terminal::write_stream(
          terminal::Stream::error, line,
          refusal_line(reading.refusal, term, reading.capabilities.glyphs, line, sizeof line));
      std::_Exit(2);
    }
    // The hand-back is ready before raw mode: a signal may come at any instant of start.
    // The terminal is asked who it is as raw mode comes on; what follows up to the wait for
    // its answers is done while they are on their way.
    publish_hand_back();
    terminal::open(kStartQuery);
    stdin_is_console_ = terminal::is_the_terminal(terminal::Stream::input);
    stdout_is_console_ = terminal::is_the_terminal(terminal::Stream::output);
    stderr_is_console_ = terminal::is_the_terminal(terminal::Stream::error);
    decoder_.use_charset(reading.typed);
    decoder_.use_layout(reading.layout);
    renderer_.start(terminal::shape(), with_answers(term, reading));
    if constexpr (cell_console::kInUse) cell_console::take_found_screen(screen_);
    publish_hand_back();
    // Registered after the terminal's own hand-back, so run before it.
    std::atexit([] { the_console().settle(); });
  }

  Screen& screen() { return screen_; }
  PendingInput& pending() { return pending_; }

  // Notes that an operation changed the screen. What changed is drawn when the program
  // takes a key or ends, before a clear, or at the first operation after the oldest
  // change has waited 10 ms: sooner than anyone sees, in one write where there were
  // hundreds, and drawn as the screen reads (a program that fills columns top to bottom
  // would otherwise pay a move for every number).
  void changed() {
    const terminal::Events events = terminal::take_events();
    if (events.resized) renderer_.set_shape(terminal::shape());
    if (events.continued) renderer_.invalidate();
    const Clock::time_point now = gathering_now();
    if (!unsent_) {
      unsent_ = true;
      oldest_change_ = now;
    } else if (!kGatheringClockHeld && now - oldest_change_ >= kLongestGathering) {
      draw();
      terminal::keep_up();
      unsent_ = false;
    }
  }

  // Draws what changed and commits it to the room, without writing it yet.
  void draw() {
    if constexpr (cell_console::kInUse) return cell_console::show(screen_, false);
    renderer_.render(screen_, drawing_);
    commit();
  }

  // The program waits or ends: all of the screen, its cursor too, is committed for the
  // wait (or the exit) to write. The wait writes it once its keys are set, so that what
  // the screen shows is what a key typed then meets.
  void settle() {
    if constexpr (cell_console::kInUse) {
      cell_console::show(screen_, true);
      unsent_ = false;
      return;
    }
    renderer_.render(screen_, drawing_);
    renderer_.place_cursor(screen_, drawing_);
    commit();
    unsent_ = false;
  }

  Key next_key() {
    // A key already queued (the second code of a key that gives two) is a wait that does
    // not block: what the program drew before it is still drawn before what follows.
    if (!keys_.empty()) draw();
    Clock::time_point next_phase = steady_now() + kBlinkPhase;
    while (keys_.empty()) {
      settle();
      const bool blinks = screen_.blinks();
      if constexpr (cell_console::kInUse) {
        cell_console::read_keys(keys_, wait_ms(blinks, next_phase));
        if (blinks && keys_.empty() && steady_now() >= next_phase) next_phase = blink();
        continue;
      }
      const int timeout_ms = wait_ms(blinks, next_phase);
      std::array<std::uint8_t, 256> bytes;
      const int n = terminal::read_input(
          bytes.data(), bytes.size(), timeout_ms,
          blinks ? terminal::Output::written_meanwhile : terminal::Output::written_first);
      if (n > 0) {
        take_bytes(bytes.data(), static_cast<std::size_t>(n));
      } else if (n == 0) {
        answers_.release(decoder_, keys_);
        decoder_.elapse(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_now() - last_byte_),
            keys_);
        if (blinks && steady_now() >= next_phase) next_phase = blink();
      } else {
        changed();  // a resize or a return from a stop: all is drawn again at the settle
      }
    }
    // The program is in charge again: what it draws, and its end, meet the glyphs.
    if (blink_phase() == BlinkPhase::blank) show_blink_phase(BlinkPhase::glyph);
    return keys_.pop();
  }

  bool writes_to_screen(Stream stream) const {
    return stream == Stream::out ? stdout_is_console_ : stderr_is_console_;
  }
  bool reads_from_keyboard() const { return stdin_is_console_; }

 private:
  // The terminal's own answers improve on what its entry and the environment say: asked
  // once, before the first screen, waiting one round trip where the terminal answers.
  TerminalCapabilities with_answers(const char* term, DatabaseReading reading) {
    terminal::ask(kLongestAnswerWait, &Console::take_answers, this);
    const std::string_view name = term == nullptr ? "" : term;
    const TerminalAnswers& answers = answers_.answers();
    const QuirkEffects effects =
        quirks_of(name, identify(answers, name), conformance_level(answers));
    // ASCII alone is what no locale gives, not what anyone chose: a terminal known to
    // take UTF-8 gets it. Keys typed during the wait were read as ASCII, as before.
    if (reading.locale_names_no_charset && effects.takes_utf8) {
      reading.capabilities.glyphs = utf8_glyphs();
      reading.capabilities.enable_line_drawing = reading.capabilities.enter_line_drawing =
          reading.capabilities.exit_line_drawing = {};
      decoder_.use_charset(TypedCharset{});
    }
    return with_quirks(reading.capabilities, effects);
  }

  static bool take_answers(void* self, const std::uint8_t* bytes, std::size_t size) {
    Console& console = *static_cast<Console*>(self);
    console.take_bytes(bytes, size);
    return console.answers_.answers().primary;
  }

  // Bytes from the keyboard: answers kept apart, keys decoded.
  void take_bytes(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) answers_.feed(bytes[i], decoder_, keys_);
    last_byte_ = steady_now();
  }

  // Where the hand-back is published: first, as a rule (written after output that does
  // not need it, it resets what was never set, which changes nothing); after, when it
  // stops drawing the blinking glyphs back, which the output now draws.
  enum class HandBackOrder { before_the_output, after_the_output };

  // Hands the drawing, whole operations, to the terminal layer's room, with the hand-back
  // that follows them.
  void commit(HandBackOrder order = HandBackOrder::before_the_output) {
    drawing_.flush();
    terminal::note_cursor_attribute(screen_.attribute_at(screen_.x(), screen_.y()));
    if (order == HandBackOrder::before_the_output) publish_hand_back();
    terminal::commit();
    if (order == HandBackOrder::after_the_output) publish_hand_back();
  }

  void flush() {
    terminal::flush();
    unsent_ = false;
  }

  // How long a wait may sleep: until a started key sequence (or a terminal's answer held
  // back) times out, or the blink's next phase; -1 for as long as it takes.
  int wait_ms(bool blinks, Clock::time_point next_phase) const {
    using std::chrono::milliseconds;
    std::optional<Clock::time_point> until;
    if (decoder_.pending() || answers_.holding()) until = last_byte_ + KeyDecoder::kEscTimeout;
    if (blinks && (!until || next_phase < *until)) until = next_phase;
    if (!until) return -1;
    const auto left = std::chrono::ceil<milliseconds>(*until - steady_now());
    return static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
  }

  BlinkPhase blink_phase() const {
    if constexpr (cell_console::kInUse) return cell_console::blink_phase();
    return renderer_.blink_phase();
  }

  // The other phase, and when the next is due. Drawn only once the terminal has taken all
  // that went before: one that takes nothing meets no pile of phases, and the wait none.
  Clock::time_point blink() {
    if (terminal::all_written()) {
      show_blink_phase(blink_phase() == BlinkPhase::glyph ? BlinkPhase::blank : BlinkPhase::glyph);
    }
    return steady_now() + kBlinkPhase;
  }

  // While the blank phase stands, the hand-back draws the glyphs back: published before the
  // blank phase is committed, and kept until the glyphs' own bytes are.
  void show_blink_phase(BlinkPhase phase) {
    if constexpr (cell_console::kInUse) return cell_console::show_blink_phase(screen_, phase);
    renderer_.show_blink_phase(screen_, phase, drawing_);
    commit(phase == BlinkPhase::blank ? HandBackOrder::before_the_output
                                      : HandBackOrder::after_the_output);
  }

  void publish_hand_back() {
    static_assert(terminal::kHandBackRoom >= Renderer::kRestoreRoom);
    static_assert(terminal::kKeptHandBacks == Renderer::kHandBackSlots);
    const Renderer::KeptHandBack kept = renderer_.hand_back();
    // Most operations leave it as it was, and a clear in a loop hands on one of a few: each
    // is copied to the terminal layer once, into the slot the renderer keeps it in.
    if (kept.serial == published_hand_back_) return;
    published_hand_back_ = kept.serial;
    if (kept.slot >= 0) {
      std::uint32_t& in_slot = kept_hand_backs_[static_cast<std::size_t>(kept.slot)];
      if (in_slot != kept.serial &&
          terminal::keep_hand_back(kept.slot, kept.bytes.data(), kept.bytes.size())) {
        in_slot = kept.serial;
      }
      if (in_slot == kept.serial) return terminal::use_hand_back(kept.slot);
    }
    terminal::set_hand_back(kept.bytes.data(),
                            std::min(kept.bytes.size(), terminal::kHandBackRoom));
  }

  Screen screen_;
  Renderer renderer_;
  OutputBuffer drawing_{&gather_in_room, nullptr};
  AnswerFilter answers_;
  KeyDecoder decoder_;
  KeyQueue keys_;
  PendingInput pending_;
  Clock::time_point last_byte_{};
  Clock::time_point oldest_change_{};      // when the oldest change not yet written was made
  bool unsent_ = false;                    // changes made since the last write
  std::uint32_t published_hand_back_ = 0;  // the serial of the hand-back last handed on
  // The serial of the hand-back the terminal layer keeps in each slot (0: none).
  std::array<std::uint32_t, terminal::kKeptHandBacks> kept_hand_backs_{};
  bool stdin_is_console_ = false;
  bool stdout_is_console_ = false;
  bool stderr_is_console_ = false;
};

// Built in place on first use and never destroyed: exit handlers may still need it
// while static objects are being torn down. Signal handlers never do: what they write,
// the terminal layer already holds.
Console& the_console() {
  alignas(Console) static unsigned char storage[sizeof(Console)];
  static Console* console = new (storage) Console();
  return *console;
}

// The waits of a line's input are for the line, whichever way the input ends.
struct LineWaits {
  LineWaits() { terminal::note_waits_for(terminal::Wait::line); }
  ~LineWaits() { terminal::note_waits_for(terminal::Wait::key); }
  LineWaits(const LineWaits&) = delete;
  LineWaits& operator=(const LineWaits&) = delete;
};

// Lines typed at the keyboard, edited and echoed at the cursor.
class KeyboardLines final : public LineSource {
 public:
  void read_line(PendingInput& in) override {
    const LineWaits line_waits;
    Console& console = the_console();
    Screen& screen = console.screen();
    editor_.start();
    for (;;) {
      const EditEffect effect = editor_.feed(console.next_key(), screen.x());
      switch (effect.action) {
        case EditAction::none:
          continue;
        case EditAction::echo:
          screen.output(effect.ch);
          break;
        case EditAction::erase:
          screen.erase_back(effect.columns);
          break;
        case EditAction::done:
          screen.output('\n');
          console.changed();
          in.set_line(editor_.line(), true);
          return;
        case EditAction::end_of_input:
          in.set_line(editor_.line(), false);
          in.mark_end();
          return;
        case EditAction::interrupt:
          terminal::interrupt();  // never returns
      }
      console.changed();
    }
  }

 private:
  LineEditor editor_;
};

// A redirected standard input, for StreamLines: waits as long as it must, and draws
// the screen again after a resize or a return from a stop.
std::size_t read_standard_input(void*, std::uint8_t* buffer, std::size_t room) {
  for (;;) {
    the_console().settle();
    const int n = terminal::read_stream(buffer, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    the_console().changed();
  }
}

}  // namespace

// ---- Screen and keyboard ----------------------------------------------------------

void clrscr() {
  Console& c = the_console();
  // Every clear reaches the terminal, and with it what was drawn before it: a flash of
  // colour, or a key echoed just before the screen is cleared, is not lost.
  c.draw();
  c.screen().clear();
  c.changed();
}

void gotoxy(int x, int y) {
  Console& c = the_console();
  c.screen().move_to(x, y);
  c.changed();
}

void textcolor(int color) { the_console().screen().set_foreground(color); }

void textbackground(int color) { the_console().screen().set_background(color); }

void putch(int code) {
  Console& c = the_console();
  c.screen().put(static_cast<std::uint8_t>(code & 0xFF));
  c.changed();
}

void cputs(const Text& text) {
  Console& c = the_console();
  for (std::uint8_t code : text.bytes()) c.screen().put(code);
  c.changed();
}

void cprintf(const Text& text) { cputs(text); }

int getch() { return code_of(the_console().next_key()); }

int gettext(int left, int top, int right, int bottom, void* buffer) {
  return the_console().screen().read_rect(left, top, right, bottom,
                                          static_cast<std::uint8_t*>(buffer))
             ? 1
             : 0;
}

int puttext(int left, int top, int right, int bottom, const void* buffer) {
  Console& c = the_console();
  const bool copied =
      c.screen().write_rect(left, top, right, bottom, static_cast<const std::uint8_t*>(buffer));
  c.changed();
  return copied ? 1 : 0;
}

// ---- Standard input and output ----------------------------------------------------

void write_formatted(Stream stream, std::span<const std::uint8_t> format,
                     std::span<const FormatArg> args) {
  Console& c = the_console();
  if (c.writes_to_screen(stream)) {
    format_into(format, args, [&c](std::uint8_t code) { c.screen().output(code); });
    c.changed();
    return;
  }
  StreamText text(stream == Stream::out ? terminal::Stream::output : terminal::Stream::error);
  format_into(format, args, [&text](std::uint8_t code) { text.put(code); });
}

int scanf(ScanFormat, std::int16_t* value) {
  Console& c = the_console();
  if (c.reads_from_keyboard()) {
    static KeyboardLines keyboard;
    return read_number(c.pending(), keyboard, *value);
  }
  static StreamLines stream(&read_standard_input, nullptr);
  return read_number(c.pending(), stream, *value);
}

}  // namespace console
