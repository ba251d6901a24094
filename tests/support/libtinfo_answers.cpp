#include "tests/support/libtinfo_answers.h"

// libtinfo's header names every capability as a macro: the console's after it.

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <term.h>
#include <termcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "console/terminfo_entry.h"

// The sanitizers' hook for what is done before they end a process that erred; there
// only in a sanitized build.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace terminfo_testing {
namespace {

// ---- The answers over a pipe ----------------------------------------------------------

void put_int(std::string& out, std::int32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string encode(const LibtinfoAnswers& answers) {
  std::string out;
  put_int(out, answers.refusal.value_or(-1));
  for (const bool flag : answers.flags) out.push_back(flag ? 1 : 0);
  for (const int number : answers.numbers) put_int(out, number);
  for (const std::optional<std::string>& string : answers.strings) {
    put_int(out, string ? static_cast<std::int32_t>(string->size()) : -1);
    if (string) out += *string;
  }
  return out;
}

class Decoder {
 public:
  explicit Decoder(const std::string& in) : in_(in) {}
  std::int32_t get_int() {
    std::int32_t value = 0;
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  char get_byte() { return in_[at_++]; }
  std::string get_bytes(std::size_t size) {
    std::string bytes = in_.substr(at_, size);
    at_ += size;
    return bytes;
  }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
};

LibtinfoAnswers decode(const std::string& in, const CapabilityNames& names) {
  Decoder d(in);
  LibtinfoAnswers answers;
  if (const std::int32_t refusal = d.get_int(); refusal >= 0) {
    answers.refusal = refusal;
    return answers;
  }
  for (std::size_t i = 0; i < names.flags.size(); ++i) answers.flags.push_back(d.get_byte() != 0);
  for (std::size_t i = 0; i < names.numbers.size(); ++i) answers.numbers.push_back(d.get_int());
  for (std::size_t i = 0; i < names.strings.size(); ++i) {
    const std::int32_t size = d.get_int();
    answers.strings.push_back(
        size < 0 ? std::nullopt : std::optional(d.get_bytes(static_cast<std::size_t>(size))));
  }
  return answers;
}

// A signal (a fuzzer's timer) interrupts a wait on the child without ending it.
bool write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The entries are files e/e0, e/e1, ... of the reader's directory.
std::string entry_name(std::size_t i) { return "e" + std::to_string(i); }

// The child: for each range of entries the parent sends, their answers in turn.
[[noreturn]] void serve(const std::string& directory, const CapabilityNames& names, int in,
                        int out) {
  setenv("TERMINFO", directory.c_str(), 1);
  setenv("HOME", directory.c_str(), 1);
  unsetenv("TERMINFO_DIRS");
  // A crash ends the child at once, whatever handler a sanitizer or a fuzzer set: neither
  // reports libtinfo's faults as the parent's (a fuzzer would save the input as a crash).
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(crash, SIG_DFL);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback([] { _exit(1); });
  // libtinfo says what it thinks of a damaged entry on standard error.
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  std::uint32_t range[2];
  while (read_all(in, range, sizeof range)) {
    for (std::uint32_t i = range[0]; i < range[1]; ++i) {
      const std::string reply = encode(libtinfo_answers(entry_name(i).c_str(), names));
      const auto size = static_cast<std::uint32_t>(reply.size());
      if (!write_all(out, &size, sizeof size) || !write_all(out, reply.data(), reply.size())) {
        _exit(0);
      }
    }
  }
  _exit(0);
}

// The standard capabilities come first in each list of compared_capabilities().
constexpr std::size_t kStandardFlags = 5;
constexpr std::size_t kStandardNumbers = 1;
constexpr std::size_t kStandardStrings = 7;

std::int32_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 1 < b.size()
             ? static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | b[at + 1] << 8))
             : 0;
}

// Where the extended section starts, by the format's layout, when the header says so.
std::size_t standard_end(std::span<const std::uint8_t> b) {
  const std::size_t number_size = get16(b, 0) == 01036 ? 4 : 2;
  const auto count = [&b](std::size_t at) {
    return static_cast<std::size_t>(std::max(get16(b, at), 0));
  };
  // libtinfo reads no more than 512 bytes of names, and pads by the sizes the header
  // gives; without strings there is no table, whatever its size says.
  std::size_t at = 12 + std::min<std::size_t>(count(2), 512) + count(4);
  at += (count(2) + count(4)) & 1;
  at += count(6) * number_size + (count(8) > 0 ? count(8) * 2 + count(10) : 0);
  return at + (count(10) & 1);
}

// libtinfo refuses a generic entry (gn) as missing (0), or as one it cannot handle (1)
// when the entry could place the cursor and clear all the same: the console refuses both
// as unknown.
bool refusals_agree(std::span<const std::uint8_t> entry, const LibtinfoAnswers& ours,
                    const LibtinfoAnswers& theirs) {
  return ours.refusal && theirs.refusal &&
         (ours.refusal == theirs.refusal || console::TerminfoEntry(entry).flag("gn"));
}

bool standard_answers_agree(std::span<const std::uint8_t> entry, const LibtinfoAnswers& theirs) {
  const LibtinfoAnswers ours = console_answers(entry);
  if (ours.refusal || theirs.refusal) return refusals_agree(entry, ours, theirs);
  return std::equal(ours.flags.begin(), ours.flags.begin() + kStandardFlags,
                    theirs.flags.begin()) &&
         std::equal(ours.numbers.begin(), ours.numbers.begin() + kStandardNumbers,
                    theirs.numbers.begin()) &&
         std::equal(ours.strings.begin(), ours.strings.begin() + kStandardStrings,
                    theirs.strings.begin());
}

std::string described(const LibtinfoAnswers& answers) {
  if (answers.refusal) return "refused (" + std::to_string(*answers.refusal) + ")";
  const CapabilityNames& names = compared_capabilities();
  std::string text;
  for (std::size_t i = 0; i < names.flags.size(); ++i) {
    if (answers.flags[i]) text += std::string(names.flags[i]) + " ";
  }
  for (std::size_t i = 0; i < names.numbers.size(); ++i) {
    text += std::string(names.numbers[i]) + "#" + std::to_string(answers.numbers[i]) + " ";
  }
  for (std::size_t i = 0; i < names.strings.size(); ++i) {
    if (answers.strings[i])
      text +=
          std::string(names.strings[i]) + "=" + std::to_string(answers.strings[i]->size()) + "b ";
  }
  return text;
}

}  // namespace

const CapabilityNames& compared_capabilities() {
  static const CapabilityNames names = {
      {"am", "xenl", "bce", "gn", "hc", "RGB", "Tc", "AX", "XT"},
      {"colors", "RGB", "U8"},
      {"cup", "ech", "el1", "smacs", "rmacs", "acsc", "enacs", "RGB", "kUP", "Ms", "Se"},
  };
  return names;
}

LibtinfoAnswers console_answers(std::span<const std::uint8_t> entry) {
  const console::TerminfoEntry read(entry);
  const CapabilityNames& names = compared_capabilities();
  LibtinfoAnswers answers;
  if (!read.valid() || read.flag("gn")) {
    answers.refusal = 0;
  } else if (read.flag("hc")) {
    answers.refusal = 1;
  }
  if (answers.refusal) return answers;
  for (const char* name : names.flags) answers.flags.push_back(read.flag(name));
  for (const char* name : names.numbers) answers.numbers.push_back(read.number(name));
  for (const char* name : names.strings) {
    const char* value = read.string(name);
    answers.strings.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
  }
  return answers;
}

std::string departure_from_libtinfo(std::span<const std::uint8_t> entry,
                                    const std::optional<LibtinfoAnswers>& theirs) {
  const LibtinfoAnswers ours = console_answers(entry);
  if (!theirs) return ours.refusal ? "" : "read an entry libtinfo crashes on: " + described(ours);
  if (ours == *theirs || refusals_agree(entry, ours, *theirs)) return "";
  const std::size_t end = standard_end(entry);
  if (ours.refusal && end < entry.size() && standard_answers_agree(entry.first(end), *theirs)) {
    return "";  // refused for its extended section alone
  }
  return "read " + described(ours) + "where libtinfo read " + described(*theirs);
}

LibtinfoAnswers libtinfo_answers(const char* term, const CapabilityNames& names) {
  LibtinfoAnswers answers;
  int error = 0;
  if (setupterm(term, -1, &error) != 0) {
    answers.refusal = error;
    // A refused entry is left as the current terminal, still allocated.
    if (cur_term != nullptr) del_curterm(cur_term);
    return answers;
  }
  for (const char* name : names.flags) answers.flags.push_back(tigetflag(name) > 0);
  for (const char* name : names.numbers) {
    // -2 says the name is no number capability: for the console, absent.
    const int number = tigetnum(name);
    answers.numbers.push_back(number == -2 ? -1 : number);
  }
  for (const char* name : names.strings) {
    const char* value = tigetstr(name);
    answers.strings.push_back(value == nullptr || value == reinterpret_cast<char*>(-1)
                                  ? std::nullopt
                                  : std::optional<std::string>(value));
  }
  del_curterm(cur_term);
  return answers;
}

std::string tputs_output(const std::string& value) {
  static std::string written;
  written.clear();
  ospeed = 0;
  tputs(value.c_str(), 1, [](int c) {
    written.push_back(static_cast<char>(c));
    return c;
  });
  return written;
}

LibtinfoReader::LibtinfoReader(std::string directory, CapabilityNames names)
    : directory_(std::move(directory)), names_(std::move(names)) {
  // A child that crashed between two entries must not end the test with it.
  signal(SIGPIPE, SIG_IGN);
  std::filesystem::create_directories(directory_ + "/e");
}

LibtinfoReader::~LibtinfoReader() { stop(); }

void LibtinfoReader::start() {
  int to[2];
  int from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
  child_ = fork();
  if (child_ == 0) {
    close(to[1]);
    close(from[0]);
    serve(directory_, names_, to[0], from[1]);
  }
  close(to[0]);
  close(from[1]);
  to_child_ = to[1];
  from_child_ = from[0];
}

void LibtinfoReader::stop() {
  if (child_ < 0) return;
  close(to_child_);
  close(from_child_);
  // Its work is done or has failed: it is not waited for while a sanitizer reports on
  // libtinfo's fault.
  kill(child_, SIGKILL);
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

std::optional<LibtinfoAnswers> LibtinfoReader::answer() {
  // A child forked from a process with other threads (a fuzzer's) can hang at once on a
  // lock one of them held: an answer that has not begun within seconds is none, and the
  // entry is read again by a fresh child.
  pollfd ready = {from_child_, POLLIN, 0};
  int polled = 0;
  while ((polled = poll(&ready, 1, 5000)) < 0 && errno == EINTR) {
  }
  if (polled <= 0) return std::nullopt;
  std::uint32_t size = 0;
  std::string reply;
  if (!read_all(from_child_, &size, sizeof size)) return std::nullopt;
  reply.resize(size);
  if (!read_all(from_child_, reply.data(), size)) return std::nullopt;
  return decode(reply, names_);
}

std::optional<LibtinfoAnswers> LibtinfoReader::read_alone(const Entry& entry) {
  stop();
  const std::string path = directory_ + "/e/" + entry_name(0);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(entry.data()),
             static_cast<std::streamsize>(entry.size()));
  start();
  const std::uint32_t range[2] = {0, 1};
  std::optional<LibtinfoAnswers> answers;
  if (write_all(to_child_, range, sizeof range)) answers = answer();
  stop();
  return answers;
}

std::vector<std::optional<LibtinfoAnswers>> LibtinfoReader::read(
    const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::ofstream file(directory_ + "/e/" + entry_name(i), std::ios::binary);
    file.write(reinterpret_cast<const char*>(entries[i].data()),
               static_cast<std::streamsize>(entries[i].size()));
  }
  std::vector<std::optional<LibtinfoAnswers>> answers;
  while (answers.size() < entries.size()) {
    if (child_ < 0) start();
    const std::uint32_t range[2] = {static_cast<std::uint32_t>(answers.size()),
                                    static_cast<std::uint32_t>(entries.size())};
    if (!write_all(to_child_, range, sizeof range)) return answers;
    while (answers.size() < entries.size()) {
      std::optional<LibtinfoAnswers> next = answer();
      answers.push_back(next);
      if (!next) {
        stop();  // it crashed on that entry, or on what an earlier one left
        answers.back() = read_alone(entries[answers.size() - 1]);
        break;
      }
    }
  }
  return answers;
}

}  // namespace terminfo_testing
