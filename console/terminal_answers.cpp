#include "console/terminal_answers.h"

#include <algorithm>

namespace console {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool cancels(std::uint8_t byte) { return byte == 0x18 || byte == 0x1A; }  // CAN, SUB

}  // namespace

void AnswerFilter::feed(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys) {
  switch (state_) {
    case State::ground:
      return from_ground(byte, decoder, keys);
    case State::escape:
      if (byte == '[') {
        hold(byte);
        state_ = State::bracket;
      } else if (byte == 'P') {
        hold(byte);
        state_ = State::dcs;
      } else {
        give_up(byte, decoder, keys);
      }
      return;
    case State::bracket:
      if (byte == '?' || byte == '>') return start_csi_answer(byte);
      return give_up(byte, decoder, keys);
    case State::dcs:
      return in_dcs_introducer(byte, decoder, keys);
    case State::csi_answer:
      return in_csi_answer(byte, decoder, keys);
    case State::string_answer:
      return in_string(byte);
    case State::string_escape:
      state_ = State::ground;
      if (byte == '\\' || cancels(byte)) return;  // the string's terminator, or its end
      // Any other byte: the Esc ended the string and begins what follows.
      hold(kEsc);
      state_ = State::escape;
      return feed(byte, decoder, keys);
  }
}

void AnswerFilter::release(KeyDecoder& decoder, KeyQueue& keys) {
  // An answer's Esc that nothing followed ended the answer: no key of it.
  if (state_ == State::string_escape) state_ = State::ground;
  if (held_size_ == 0) return;
  for (std::uint8_t i = 0; i < held_size_; ++i) decoder.feed(held_[i], keys);
  held_size_ = 0;
  state_ = State::ground;
}

void AnswerFilter::from_ground(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys) {
  if (byte != kEsc) return decoder.feed(byte, keys);
  hold(byte);
  state_ = State::escape;
}

void AnswerFilter::hold(std::uint8_t byte) { held_[held_size_++] = byte; }

void AnswerFilter::give_up(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys) {
  release(decoder, keys);
  from_ground(byte, decoder, keys);
}

// After ESC P: the version report goes on with > |, the setting and capability reports
// with a digit, then $ r or + r. Anything else was typed (Alt+P and what followed).
void AnswerFilter::in_dcs_introducer(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys) {
  const std::uint8_t third = held_size_ > 2 ? held_[2] : 0;
  Report report = Report::none;
  bool goes_on = false;
  switch (held_size_) {
    case 2:
      goes_on = byte == '>' || byte == '0' || byte == '1';
      break;
    case 3:
      if (third == '>' && byte == '|') report = Report::version;
      goes_on = third != '>' && (byte == '$' || byte == '+');
      break;
    default:
      if (byte == 'r') report = Report::other;
      break;
  }
  if (goes_on) return hold(byte);
  if (report == Report::none) return give_up(byte, decoder, keys);
  held_size_ = 0;
  report_ = report;
  if (report == Report::version) answers_.version_size = 0;
  state_ = State::string_answer;
}

void AnswerFilter::in_string(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::string_escape;
  } else if (cancels(byte)) {
    state_ = State::ground;
  } else if (report_ == Report::version && byte >= 0x20 && byte < 0x7F &&
             answers_.version_size < answers_.version.size()) {
    answers_.version[answers_.version_size++] = static_cast<char>(byte);
  }
}

void AnswerFilter::start_csi_answer(std::uint8_t marker) {
  held_size_ = 0;
  state_ = State::csi_answer;
  marker_ = marker;
  parameters_ = {};
  parameter_count_ = 0;
  intermediate_ = false;
}

// Parameters and intermediates up to the final byte. A control or a byte above ASCII
// cannot be inside a sequence: the answer is dropped there (as the key decoder drops a
// broken sequence) and the byte is read afresh.
void AnswerFilter::in_csi_answer(std::uint8_t byte, KeyDecoder& decoder, KeyQueue& keys) {
  if (is_digit(byte)) {
    if (parameter_count_ < parameters_.size()) {
      std::uint16_t& p = parameters_[parameter_count_];
      p = static_cast<std::uint16_t>(std::min(p * 10 + (byte - '0'), 0xFFFF));
    }
  } else if (byte == ';' || byte == ':') {
    if (parameter_count_ < parameters_.size()) ++parameter_count_;
  } else if (is_parameter(byte) || is_intermediate(byte)) {
    intermediate_ = intermediate_ || is_intermediate(byte);
  } else if (is_final(byte)) {
    state_ = State::ground;
    finish_csi_answer(byte);
  } else {
    state_ = State::ground;
    from_ground(byte, decoder, keys);
  }
}

void AnswerFilter::finish_csi_answer(std::uint8_t final_byte) {
  if (intermediate_ || final_byte != 'c') return;
  const auto count = static_cast<std::uint8_t>(
      std::min<std::size_t>(parameter_count_ + 1u, TerminalAnswers::kParameters));
  if (marker_ == '?') {
    answers_.primary = true;
    answers_.primary_attributes = parameters_;
    answers_.primary_count = count;
  } else {
    answers_.secondary = true;
    std::copy_n(parameters_.begin(), 3, answers_.secondary_attributes.begin());
  }
}

}  // namespace console
