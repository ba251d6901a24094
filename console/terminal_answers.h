// The terminal's answers to the queries the console sends at start, told apart from the
// keys that come in the same bytes. Pure: fed the bytes from the keyboard one at a time,
// the filter keeps what the answers say and hands every other byte on to the key
// decoder, in the order it came.
//
// An answer is never a key, whenever it comes: at start, late, in pieces, between typed
// keys. The shapes taken as answers are ones no key has: a CSI with a private marker
// (ESC [ ? ... and ESC [ > ..., as device attributes come; the key decoder would drop
// them too) and the DCS strings of the version and setting reports (ESC P > | ...,
// ESC P 1 $ r ...). While a byte could still begin such a shape (ESC, ESC [, ESC P ...),
// it is held; once it cannot, what was held goes on to the decoder as typed, and a held
// prefix that meets silence does too (`release`), so a lone Esc stays an Esc.
//
// Fixed room: an answer of any length, or one that never ends, costs no more memory; a
// DCS string ends at its terminator, at CAN or SUB, or at the next Esc.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/keys.h"

namespace console {

// What the console asks at start: the version report (XTVERSION) and the secondary
// device attributes, which tell who the terminal is, then the primary ones, which every
// terminal answers, and in order: their answer ends the answers. All three are CSI, which
// a terminal that does not know them ignores; no query is a string a terminal could show.
inline constexpr std::string_view kStartQuery = "\x1b[>0q\x1b[>c\x1b[c";
// How long the start waits for the answers at most, for a terminal that answers nothing.
inline constexpr std::chrono::milliseconds kLongestAnswerWait{200};

struct TerminalAnswers {
  static constexpr std::size_t kParameters = 16;
  static constexpr std::size_t kTextRoom = 40;

  // Primary device attributes (DA1): every terminal answers them, so they end the
  // answers. Its parameters, as many as fit.
  bool primary = false;
  std::array<std::uint16_t, kParameters> primary_attributes{};
  std::uint8_t primary_count = 0;
  // Secondary device attributes (DA2): the terminal's type, its version and a third
  // number; absent ones 0.
  bool secondary = false;
  std::array<std::uint16_t, 3> secondary_attributes{};
  // XTVERSION's name and version, such as "XTerm(379)" or "tmux 3.3a", cut to the room.
  std::array<char, kTextRoom> version{};
  std::uint8_t version_size = 0;

  std::string_view version_text() const { return {version.data(), version_size}; }
};

class AnswerFilter {
 public:
  // One byte from the terminal: part of an answer, kept; else fed to `decoder`, after
  // whatever was held before it.
  void feed(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys);
  // Nothing came for a while: a prefix held goes on to the decoder as typed. An answer
  // already begun stays one.
  void release(KeyDecoder& decoder, KeyQueue& keys);
  // True while bytes are held that silence would release.
  bool holding() const { return held_size_ > 0; }

  const TerminalAnswers& answers() const { return answers_; }

 private:
  enum class State : std::uint8_t {
    ground,
    escape,         // ESC held
    bracket,        // ESC [ held
    dcs,            // ESC P held, maybe more of a report's introducer
    csi_answer,     // inside ESC [ ? or ESC [ >, up to its final byte
    string_answer,  // inside a report's DCS string, up to its terminator
    string_escape,  // an ESC inside it: the terminator, or the next sequence
  };
  enum class Report : std::uint8_t { none, version, other };

  void from_ground(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys);
  void in_dcs_introducer(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys);
  void in_csi_answer(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys);
  void in_string(std::uint8_t byte);
  void hold(std::uint8_t byte);
  // The bytes held, and then `byte` afresh, go on as typed.
  void give_up(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys);
  void start_csi_answer(std::uint8_t marker);
  void finish_csi_answer(std::uint8_t final_byte);

  State state_ = State::ground;
  std::array<std::uint8_t, 4> held_{};  // the longest prefix held: ESC P 1 $
  std::uint8_t held_size_ = 0;
  // The CSI answer being read.
  std::uint8_t marker_ = 0;
  std::array<std::uint16_t, TerminalAnswers::kParameters> parameters_{};
  std::uint8_t parameter_count_ = 0;
  bool intermediate_ = false;
  // The DCS report being read.
  Report report_ = Report::none;
  TerminalAnswers answers_;
};

}  // namespace console
