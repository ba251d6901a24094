// The console's own reading of the terminal database: the answers libtinfo gives for
// every entry the system has, nothing read outside the bytes of a file that is not a
// whole entry, and each entry found where the terminfo search looks for it.
#include "console/terminfo_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal_database.h"
#include "tests/support/libtinfo_answers.h"
#include "tests/support/scratch_file.h"

namespace console {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

using pty_testing::compile_terminfo;

Bytes bytes_of_file(const std::string& path) {
  const std::string text = pty_testing::read_file(path);
  return Bytes(text.begin(), text.end());
}

// The variables the search reads, put back as they were after each test.
class DatabaseEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      const char* value = std::getenv(kVariables[i]);
      saved_[i] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) set(kVariables[i], saved_[i]);
  }
  static void set(const char* variable, const std::optional<std::string>& value) {
    if (value) {
      setenv(variable, value->c_str(), 1);
    } else {
      unsetenv(variable);
    }
  }

 private:
  static constexpr std::array<const char*, 3> kVariables = {"TERMINFO", "HOME", "TERMINFO_DIRS"};
  std::array<std::optional<std::string>, 3> saved_;
};

// ---- The same answers as libtinfo ---------------------------------------------------

// Every name a system directory has an entry under (each file is one name of an entry).
std::set<std::string> system_entry_names() {
  std::set<std::string> names;
  for (const char* root : kSystemDirectories) {
    std::error_code error;
    for (const fs::directory_entry& initial : fs::directory_iterator(root, error)) {
      if (!initial.is_directory()) continue;
      for (const fs::directory_entry& file : fs::directory_iterator(initial.path(), error)) {
        names.insert(file.path().filename().string());
      }
    }
  }
  return names;
}

using SystemDatabase = DatabaseEnvironment;

TEST_F(SystemDatabase, EveryEntryReadsAsLibtinfoReadsIt) {
  const pty_testing::ScratchDirectory home("home");
  set("TERMINFO", std::nullopt);
  set("TERMINFO_DIRS", std::nullopt);
  set("HOME", home.path());
  const auto& [flags, numbers, strings] = terminfo_testing::compared_capabilities();
  const std::set<std::string> names = system_entry_names();
  ASSERT_TRUE(names.contains("xterm-256color")) << "no system terminfo directory was read";

  const auto buffer = std::make_unique<TerminfoBuffer>();
  std::vector<std::string> differences;
  for (const std::string& name : names) {
    const auto differ = [&](const std::string& what) { differences.push_back(name + ": " + what); };
    const TerminfoEntry entry = find_terminfo_entry(name.c_str(), *buffer);
    const terminfo_testing::LibtinfoAnswers theirs =
        terminfo_testing::libtinfo_answers(name.c_str(), terminfo_testing::compared_capabilities());
    if (!entry.valid()) {
      differ("not read as an entry");
      continue;
    }
    // libtinfo refuses a generic entry as it refuses a missing one (0), a hardcopy one
    // as such (1); the console refuses the same.
    const std::optional<int> refusal = entry.flag("gn")   ? std::optional<int>(0)
                                       : entry.flag("hc") ? std::optional<int>(1)
                                                          : std::nullopt;
    if (refusal != theirs.refusal) {
      differ("refused " + std::to_string(refusal.value_or(-1)) + " against libtinfo's " +
             std::to_string(theirs.refusal.value_or(-1)));
    }
    if (theirs.refusal) continue;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (entry.flag(flags[i]) != theirs.flags[i]) differ(flags[i]);
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (entry.number(numbers[i]) != theirs.numbers[i]) differ(numbers[i]);
    }
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const char* ours = entry.string(strings[i]);
      if ((ours == nullptr ? std::nullopt : std::optional<std::string>(ours)) !=
          theirs.strings[i]) {
        differ(strings[i]);
      }
    }
  }
  std::string listed;
  for (std::size_t i = 0; i < differences.size() && i < 20; ++i) listed += differences[i] + "\n";
  EXPECT_TRUE(differences.empty())
      << differences.size() << " differences of " << names.size() << " entries, the first:\n"
      << listed;
}

// The strings the console sends, through tputs: the same bytes wherever the console
// sends one, and never a padding of the database as text.
TEST_F(SystemDatabase, TheStringsSentHoldNoPadding) {
  const pty_testing::ScratchDirectory home("home");
  set("TERMINFO", std::nullopt);
  set("TERMINFO_DIRS", std::nullopt);
  set("HOME", home.path());
  const auto buffer = std::make_unique<TerminfoBuffer>();
  std::vector<std::string> differences;
  std::size_t padded = 0;
  for (const std::string& name : system_entry_names()) {
    const TerminfoEntry entry = find_terminfo_entry(name.c_str(), *buffer);
    for (const char* capability : {"smacs", "rmacs", "enacs"}) {
      const char* value = entry.string(capability);
      const std::optional<ControlString> sent = sent_string(value);
      if (value == nullptr || std::string_view(value).find("$<") == std::string_view::npos) {
        continue;
      }
      ++padded;
      // Refused only when what tputs writes would not fit or would hold a `$<`.
      const std::string theirs = terminfo_testing::tputs_output(value);
      const bool sendable =
          theirs.size() <= ControlString::kCapacity && theirs.find("$<") == theirs.npos;
      const std::string ours = sent ? std::string(sent->text.data(), sent->size) : "(none)";
      if (sent.has_value() != sendable || (sent && ours != theirs)) {
        differences.push_back(name + " " + capability + ": " + ours);
      }
    }
  }
  EXPECT_GT(padded, 80u) << "the system's entries with padding were not read";
  EXPECT_TRUE(differences.empty()) << differences.size() << ", the first: " << differences[0];
}

TEST(SentString, PaddingIsTakenOutAndWhatOnlyLooksLikeItRefused) {
  struct Case {
    const char* value;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"\x1b(0$<2>", "\x1b(0"},
      {"$<90>\x0e", "\x0e"},
      {"a$<2.5*/>b$<.5>c$<7/*>", "abc"},
      {"$<5>", ""},
      {"\x1b(B$<", std::nullopt},
      {"$<>x", std::nullopt},
      {"$<x>", std::nullopt},
      {"$<2 >", std::nullopt},
      {"$$<2>", "$"},
      {"$ <2>", "$ <2>"},
      {"0123456789abcde", "0123456789abcde"},
      {"0123456789abcdef", std::nullopt},
      {"0123456789abcde$<20>", "0123456789abcde"},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "null" : c.value);
    const std::optional<ControlString> sent = sent_string(c.value);
    ASSERT_EQ(sent.has_value(), c.sent.has_value());
    if (sent) {
      EXPECT_EQ(std::string(sent->text.data(), sent->size), *c.sent);
    }
  }
}

// ---- Bytes that are not a whole entry -----------------------------------------------

std::int32_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | b[at + 1] << 8));
}
void put16(Bytes& b, std::size_t at, int value) {
  b[at] = static_cast<std::uint8_t>(value & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Where the parts of a compiled entry are, as the format lays them out.
struct Layout {
  std::size_t cup_offset;  // cup's place among the string offsets
  std::size_t table_end;   // the end of the legacy string table
  std::size_t extended;    // the extended header
};
Layout layout_of(const Bytes& b) {
  const std::size_t number_size = get16(b, 0) == 01036 ? 4 : 2;
  std::size_t at = 12 + static_cast<std::size_t>(get16(b, 2) + get16(b, 4));
  at += at & 1;
  at += static_cast<std::size_t>(get16(b, 6)) * number_size;
  const std::size_t strings = at;
  at += static_cast<std::size_t>(get16(b, 8)) * 2 + static_cast<std::size_t>(get16(b, 10));
  return {strings + 2 * 10, at, at + (at & 1)};
}

// Small entries of both layouts, with one extended flag (Tc) and cup their only string.
class MalformedEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const pty_testing::ScratchDirectory directory("malformed");
    compile_terminfo(
        "corto|16-bit numbers,\n\tbce, colors#256, cup=\\E[%i%p1%d;%p2%dH, Tc,\n"
        "ancho|32-bit numbers,\n\tbce, colors#16777216, cup=\\E[%i%p1%d;%p2%dH, Tc,\n",
        directory.path());
    narrow_ = bytes_of_file(directory.path() + "/c/corto");
    wide_ = bytes_of_file(directory.path() + "/a/ancho");
  }
  static inline Bytes narrow_, wide_;
};

TEST_F(MalformedEntry, BothLayoutsReadWhole) {
  ASSERT_EQ(get16(narrow_, 0), 0432);
  ASSERT_EQ(get16(wide_, 0), 01036);
  for (const auto& [bytes, colors] : {std::pair{narrow_, 256}, std::pair{wide_, 16777216}}) {
    const TerminfoEntry entry(bytes);
    ASSERT_TRUE(entry.valid());
    EXPECT_TRUE(entry.flag("bce"));
    EXPECT_FALSE(entry.flag("hc"));
    EXPECT_EQ(entry.number("colors"), colors);
    EXPECT_STREQ(entry.string("cup"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(entry.string("ech"), nullptr);
    EXPECT_TRUE(entry.flag("Tc"));
    EXPECT_FALSE(entry.flag("RGB"));
    EXPECT_EQ(entry.number("Tc"), -1) << "a flag is no number";
  }
}

TEST_F(MalformedEntry, BrokenSizesAndOffsetsGiveNothingOutsideTheBytes) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> damage;
    bool entry;  // still an entry, with bce and colors
    bool cup;
    bool tc;
  };
  const Case cases[] = {
      {"nothing damaged", [](Bytes&, const Layout&) {}, true, true, true},
      {"no bytes", [](Bytes& b, const Layout&) { b.clear(); }, false, false, false},
      {"header cut short", [](Bytes& b, const Layout&) { b.resize(11); }, false, false, false},
      {"bad magic", [](Bytes& b, const Layout&) { b[0] ^= 1; }, false, false, false},
      {"a negative count", [](Bytes& b, const Layout&) { put16(b, 8, -5); }, false, false, false},
      {"string table past the end", [](Bytes& b, const Layout&) { put16(b, 10, 32767); }, false,
       false, false},
      {"legacy sections cut short", [](Bytes& b, const Layout& l) { b.resize(l.table_end - 1); },
       false, false, false},
      {"cup's offset past the table",
       [](Bytes& b, const Layout& l) { put16(b, l.cup_offset, get16(b, 10)); }, true, false, true},
      {"string table without its NUL", [](Bytes& b, const Layout& l) { b[l.table_end - 1] = 'H'; },
       true, false, true},
      // Without the whole of its header there is no extended section; with it, the
      // section must be whole, as libtinfo reads it.
      {"extended header cut short", [](Bytes& b, const Layout& l) { b.resize(l.extended + 6); },
       true, true, false},
      {"extended table past the end",
       [](Bytes& b, const Layout& l) { put16(b, l.extended + 8, 32767); }, false, false, false},
      {"extended section cut short", [](Bytes& b, const Layout& l) { b.resize(l.extended + 12); },
       false, false, false},
      {"extended count negative", [](Bytes& b, const Layout& l) { put16(b, l.extended, -1); },
       false, false, false},
      // One extended flag: its byte and a pad, then its name's offset.
      {"extended name's offset past the table",
       [](Bytes& b, const Layout& l) { put16(b, l.extended + 12, 30000); }, false, false, false},
  };
  for (const Bytes* whole : {&narrow_, &wide_}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (whole == &narrow_ ? "" : ", 32-bit"));
      Bytes bytes = *whole;
      c.damage(bytes, layout_of(*whole));
      const TerminfoEntry entry(bytes);
      EXPECT_EQ(entry.valid(), c.entry);
      EXPECT_EQ(entry.flag("bce"), c.entry);
      EXPECT_EQ(entry.number("colors") > 0, c.entry);
      EXPECT_EQ(entry.string("cup") != nullptr, c.cup);
      EXPECT_EQ(entry.flag("Tc"), c.tc);
    }
  }
}

// ---- Damaged entries, held against libtinfo ------------------------------------------

// libtinfo's reading of each damaged entry, from a directory of the suite's own.
class DamagedEntry : public MalformedEntry {
 protected:
  static void SetUpTestSuite() {
    MalformedEntry::SetUpTestSuite();
    directory_ = std::make_unique<pty_testing::ScratchDirectory>("libtinfo");
    reader_ = std::make_unique<terminfo_testing::LibtinfoReader>(
        directory_->path(), terminfo_testing::compared_capabilities());
    for (const char* name : {"xterm-256color", "xterm-direct"}) {
      for (const char* root : kSystemDirectories) {
        const Bytes bytes = bytes_of_file(std::string(root) + "/x/" + name);
        if (!bytes.empty()) {
          system_.push_back(bytes);
          break;
        }
      }
    }
  }
  static void TearDownTestSuite() {
    reader_.reset();
    directory_.reset();
  }
  void SetUp() override {
    ASSERT_EQ(system_.size(), 2u) << "xterm-256color or xterm-direct missing";
  }

  // Damaged entries and what each is, to be read by libtinfo all at once.
  struct Entries {
    std::vector<Bytes> bytes;
    std::vector<std::string> what;
    void add(std::string name, Bytes entry) {
      what.push_back(std::move(name));
      bytes.push_back(std::move(entry));
    }
  };
  // Each entry's departure from libtinfo, the first few listed.
  struct Departures {
    std::size_t count = 0;
    std::size_t crashes = 0;  // libtinfo's own
    std::string listed;
  };
  static Departures compare(const Entries& entries) {
    Departures departures;
    const auto theirs = reader_->read(entries.bytes);
    for (std::size_t i = 0; i < entries.bytes.size(); ++i) {
      std::optional<terminfo_testing::LibtinfoAnswers> answers =
          i < theirs.size() ? theirs[i] : std::nullopt;
      std::string departure = terminfo_testing::departure_from_libtinfo(entries.bytes[i], answers);
      if (!departure.empty()) {
        // Held against libtinfo's reading of this entry alone.
        answers = reader_->read_alone(entries.bytes[i]);
        departure = terminfo_testing::departure_from_libtinfo(entries.bytes[i], answers);
      }
      if (!answers) ++departures.crashes;
      if (departure.empty()) continue;
      if (++departures.count <= 10) departures.listed += entries.what[i] + ": " + departure + "\n";
    }
    return departures;
  }
  static std::vector<const Bytes*> bases() { return {&narrow_, &wide_, &system_[0], &system_[1]}; }

  static inline std::unique_ptr<pty_testing::ScratchDirectory> directory_;
  static inline std::unique_ptr<terminfo_testing::LibtinfoReader> reader_;
  static inline std::vector<Bytes> system_;
};

// Cut at every length, an entry reads as libtinfo reads it: none before its standard
// sections end, none again from a whole extended header to the last byte.
TEST_F(DamagedEntry, CutAtEveryLengthReadsAsLibtinfoReadsIt) {
  Entries entries;
  for (const Bytes* whole : bases()) {
    for (std::size_t size = 0; size <= whole->size(); ++size) {
      entries.add(std::to_string(whole->size()) + " bytes cut at " + std::to_string(size),
                  Bytes(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(size)));
    }
  }
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// The counts at the limits libtinfo holds each layout to, in files large enough to hold
// what they count: the last it takes and the first it refuses.
TEST_F(DamagedEntry, CountsAtTheirLimitsReadAsLibtinfoReadsThem) {
  struct Case {
    const char* name;
    int magic;
    std::array<int, 5> standard;  // names, flags, numbers, strings, table
    std::array<int, 5> extended;  // flags, numbers, strings, strings in the table, table
  };
  const Case cases[] = {
      {"legacy strings", 0432, {4, 0, 0, 2047, 0}, {0, 0, 0, 0, 0}},
      {"legacy strings, one too many", 0432, {4, 0, 0, 2048, 0}, {0, 0, 0, 0, 0}},
      {"32-bit strings", 01036, {4, 0, 0, 2048, 0}, {0, 0, 0, 0, 0}},
      {"legacy extended flags", 0432, {4, 0, 0, 0, 0}, {2047, 0, 0, 0, 1}},
      {"legacy extended flags, one too many", 0432, {4, 0, 0, 0, 0}, {2048, 0, 0, 0, 1}},
      {"legacy extended strings, counted twice", 0432, {4, 0, 0, 0, 0}, {1000, 0, 523, 0, 1}},
      {"legacy extended strings, one too many", 0432, {4, 0, 0, 0, 0}, {1000, 0, 524, 0, 1}},
      {"legacy extended usage", 0432, {4, 0, 0, 0, 0}, {0, 0, 0, 4095, 0}},
      {"legacy extended usage, one too many", 0432, {4, 0, 0, 0, 0}, {0, 0, 0, 4096, 0}},
      {"legacy extended table", 0432, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 4095}},
      {"legacy extended table, one too many", 0432, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 4096}},
      {"32-bit extended usage", 01036, {4, 0, 0, 0, 0}, {0, 0, 0, 32766, 0}},
      {"32-bit extended usage, one too many", 01036, {4, 0, 0, 0, 0}, {0, 0, 0, 32767, 0}},
      {"32-bit extended flags", 01036, {4, 0, 0, 0, 0}, {4000, 0, 0, 0, 1}},
      {"32-bit extended table", 01036, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 20000}},
      {"a negative name size", 0432, {-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"a negative extended usage", 0432, {4, 0, 0, 0, 0}, {0, 0, 0, -1, 0}},
  };
  Entries entries;
  for (const Case& c : cases) {
    // The sections as counted, zeros all (every extended name then the empty one), in a
    // file of the largest size.
    Bytes bytes(kTerminfoEntryMax, 0);
    put16(bytes, 0, c.magic);
    for (std::size_t i = 0; i < 5; ++i) put16(bytes, 2 + 2 * i, c.standard[i]);
    std::copy_n("x|y", 3, bytes.begin() + 12);
    const std::size_t extended = layout_of(bytes).extended;
    for (std::size_t i = 0; i < 5; ++i) put16(bytes, extended + 2 * i, c.extended[i]);
    entries.add(c.name, bytes);
  }
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// Without strings libtinfo reads no string table, whatever size the header gives it: the
// extended section follows the numbers.
TEST_F(DamagedEntry, WithoutStringsTheTableSizeIsPassedOver) {
  Bytes header(12, 0);
  put16(header, 0, 0432);
  put16(header, 2, 4);    // "x|y"
  put16(header, 10, 10);  // a table of 10 bytes, of no strings
  const Bytes names = {'x', '|', 'y', 0};
  // One extended flag, AX, set.
  Bytes extended(10, 0);
  put16(extended, 0, 1);
  put16(extended, 6, 1);
  put16(extended, 8, 3);
  const Bytes flag_and_name = {1,   0,   0, 0,
                               'A', 'X', 0};  // its byte, a pad, its name's offset, the name
  extended.insert(extended.end(), flag_and_name.begin(), flag_and_name.end());
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Bytes right_after = joined({header, names, extended});
  EXPECT_TRUE(TerminfoEntry(right_after).flag("AX"));
  Entries entries;
  entries.add("extended section right after the numbers", right_after);
  entries.add("extended section after the table's size",
              joined({header, names, Bytes(10, 0), extended}));
  entries.add("a table's size over the file", joined({header, names}));
  // An odd size pads, as after a table that was read.
  Bytes odd = header;
  put16(odd, 10, 11);
  entries.add("an odd table size, no pad", joined({odd, names, extended}));
  entries.add("an odd table size, a pad", joined({odd, names, Bytes(1, 0), extended}));
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// Extended tables libtinfo would crash on, after a minimal standard section: refused.
TEST_F(DamagedEntry, ExtendedTablesLibtinfoCrashesOnAreRefused) {
  const auto entry = [](std::array<int, 5> counts, const Bytes& rest) {
    Bytes bytes(12 + 4 + 10, 0);
    put16(bytes, 0, 0432);
    put16(bytes, 2, 4);
    std::copy_n("x|y", 3, bytes.begin() + 12);
    for (std::size_t i = 0; i < 5; ++i) put16(bytes, 16 + 2 * i, counts[i]);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
  };
  Entries entries;
  entries.add("a table of one byte, nothing named", entry({0, 0, 0, 0, 1}, {0}));
  // Two strings with the one value "ab": counted twice, the values run a byte past the
  // 5-byte table, and the names' place with them.
  entries.add("values counted past the table",
              entry({0, 0, 2, 4, 5}, {0, 0, 0, 0, 0, 0, 1, 0, 'a', 'b', 0, 'x', 0}));
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
  for (const Bytes& bytes : entries.bytes) EXPECT_FALSE(TerminfoEntry(bytes).valid());
}

// libtinfo reads no more than 512 bytes of the terminal's names and goes on from there,
// and takes a names section the file cuts short when nothing else is counted.
TEST_F(DamagedEntry, TheNamesReadAsLibtinfoReadsThem) {
  Entries entries;
  for (const int magic : {0432, 01036}) {
    for (const int names : {512, 513, 600}) {
      // bce set where libtinfo looks for it: 28 bytes past the first 512 of the names.
      Bytes bytes(12 + static_cast<std::size_t>(names) + 40, 0);
      put16(bytes, 0, magic);
      put16(bytes, 2, names);
      put16(bytes, 4, 29);
      bytes[12 + 512 + 28] = 1;
      entries.add(std::to_string(names) + " bytes of names, magic " + std::to_string(magic), bytes);
    }
  }
  Bytes short_names(16, 0);
  put16(short_names, 0, 0432);
  put16(short_names, 2, 30000);
  entries.add("names cut short, nothing after", short_names);
  put16(short_names, 4, 1);
  entries.add("names cut short, a flag after", short_names);
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// Bytes changed at random, from a fixed seed: one to four of them, anywhere.
TEST_F(DamagedEntry, ChangedBytesReadAsLibtinfoReadsThem) {
  std::mt19937 random(20261225);
  Entries entries;
  for (const Bytes* whole : bases()) {
    for (int i = 0; i < 1000; ++i) {
      Bytes bytes = *whole;
      std::string what = "bytes";
      for (std::uint32_t n = 1 + random() % 4; n > 0; --n) {
        const std::size_t at = random() % bytes.size();
        bytes[at] = static_cast<std::uint8_t>(random());
        what += " " + std::to_string(at) + "=" + std::to_string(bytes[at]);
      }
      entries.add(what, bytes);
    }
  }
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
  EXPECT_GT(departures.crashes, 0u) << "no damage libtinfo crashes on: the reader compares nothing";
}

// A number is itself from 0 up: 0 is a number, -1 absent, -2 cancelled, and libtinfo
// reads any other negative one as absent too.
TEST_F(DamagedEntry, ANumberFromZeroUpIsItself) {
  // colors is number 13, of 16 bits here, after the names and the flags.
  std::size_t colors = 12 + static_cast<std::size_t>(get16(narrow_, 2) + get16(narrow_, 4));
  colors += (colors & 1) + 2 * 13;
  ASSERT_EQ(get16(narrow_, colors), 256);
  Entries entries;
  for (const int value : {0, 1, 32767, -1, -2, -3, -32768}) {
    Bytes bytes = narrow_;
    put16(bytes, colors, value);
    EXPECT_EQ(TerminfoEntry(bytes).number("colors"), value >= 0 ? value : -1) << value;
    entries.add("colors#" + std::to_string(value), bytes);
  }
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// A flag's byte counts as set only when it is 1: 0 is absent, 0376 cancelled, and libtinfo
// reads any other as not set too.
TEST_F(DamagedEntry, ACancelledFlagReadsAsNotSet) {
  const std::size_t bce = 12 + static_cast<std::size_t>(get16(narrow_, 2)) + 28;
  ASSERT_EQ(narrow_[bce], 1);
  Bytes cancelled = narrow_;
  cancelled[bce] = 0376;
  EXPECT_FALSE(TerminfoEntry(cancelled).flag("bce"));
  EXPECT_TRUE(TerminfoEntry(cancelled).valid());
  Entries entries;
  for (int value = 0; value < 256; ++value) {
    Bytes bytes = narrow_;
    bytes[bce] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(TerminfoEntry(bytes).flag("bce"), value == 1) << value;
    entries.add("bce's byte " + std::to_string(value), bytes);
  }
  const Departures departures = compare(entries);
  EXPECT_EQ(departures.count, 0u) << departures.listed;
}

// ---- Where the search looks ---------------------------------------------------------

// The same entry, `orden`, in several places, each with its own number of colours.
class SearchOrder : public DatabaseEnvironment {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<pty_testing::ScratchDirectory>("search");
    const auto place = [](const std::string& directory, int colors) {
      compile_terminfo("orden|one entry in many places,\n\tcolors#" + std::to_string(colors) +
                           ", cup=\\E[%i%p1%d;%p2%dH,\n",
                       path(directory));
    };
    place("terminfo", 1);
    place("home/.terminfo", 2);
    place("dirs1", 3);
    place("dirs2", 4);
    place("hex", 5);
    fs::rename(path("hex/o"), path("hex/6f"));  // 'o' is 0x6f
    place("both", 7);
    fs::rename(path("both/o"), path("both/6f"));
    place("both", 6);
    place("escape", 8);
    fs::create_directories(path("escape/x/x"));
    fs::create_directories(path("empty"));
    // Where an entry should be, what is no regular file: a FIFO that holds a whole entry
    // from a writer that keeps it open, one that nobody writes, the terminal and standard
    // input.
    place("fifo-source", 9);
    const std::string entry = pty_testing::read_file(path("fifo-source/o/orden"));
    for (const char* fifo : {"fifo", "unwritten"}) {
      fs::create_directories(path(fifo) + "/o");
      ASSERT_EQ(mkfifo((path(fifo) + "/o/orden").c_str(), 0600), 0);
    }
    fifo_writer_ = open(path("fifo/o/orden").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_EQ(write(fifo_writer_, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
    fs::create_directories(path("tty/.terminfo/o"));
    fs::create_symlink("/dev/tty", path("tty/.terminfo/o/orden"));
    fs::create_directories(path("stdin/o"));
    fs::create_symlink("/dev/stdin", path("stdin/o/orden"));
    fs::create_directories(path("garbage/o"));
    pty_testing::ScratchFile garbage("garbage");
    garbage.write("not a compiled entry");
    fs::copy_file(garbage.path(), path("garbage/o/orden"));
  }
  static void TearDownTestSuite() {
    close(fifo_writer_);
    base_.reset();
  }
  static std::string path(const std::string& relative) { return base_->path() + "/" + relative; }
  static inline std::unique_ptr<pty_testing::ScratchDirectory> base_;
  static inline int fifo_writer_ = -1;
};

TEST_F(SearchOrder, TheFirstPlaceThatHasTheEntryGivesIt) {
  struct Case {
    const char* name;
    const char* terminfo;  // relative to the scratch directory; null: unset
    const char* home;
    std::vector<std::string> dirs;  // TERMINFO_DIRS, each relative; none: unset
    std::string term;
    int colors;  // which copy was found; -1: none
  };
  const Case cases[] = {
      {"TERMINFO first", "terminfo", "home", {"dirs1"}, "orden", 1},
      {"then HOME/.terminfo", "empty", "home", {"dirs1"}, "orden", 2},
      {"then TERMINFO_DIRS in order", nullptr, "empty", {"empty", "dirs1", "dirs2"}, "orden", 3},
      {"a file that is not an entry is passed over",
       nullptr,
       "empty",
       {"garbage", "dirs2"},
       "orden",
       4},
      {"the two-hex-digit layout", "hex", "empty", {}, "orden", 5},
      {"the first-character layout before it", "both", "empty", {}, "orden", 6},
      {"a place of one's own hides none of the system's",
       "terminfo",
       "home",
       {"dirs1"},
       "xterm-256color",
       256},
      {"a name with a slash is no path", "escape", "empty", {}, "x/../../o/orden", -1},
      {"nor a name longer than any path", "terminfo", "empty", {}, std::string(5000, 'o'), -1},
      {"a FIFO is passed over", "fifo", "home", {}, "orden", 2},
      {"one that nobody writes too", "unwritten", "home", {}, "orden", 2},
      {"the terminal is passed over", nullptr, "tty", {"dirs1"}, "orden", 3},
      {"standard input is passed over", nullptr, "empty", {"stdin", "dirs2"}, "orden", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("TERMINFO", c.terminfo ? std::optional(path(c.terminfo)) : std::nullopt);
    set("HOME", c.home ? std::optional(path(c.home)) : std::nullopt);
    std::optional<std::string> dirs;
    for (const std::string& relative : c.dirs) dirs = (dirs ? *dirs + ":" : "") + path(relative);
    set("TERMINFO_DIRS", dirs);
    TerminfoBuffer buffer;
    alarm(10);  // a search that blocks ends the test instead of hanging it
    const TerminfoEntry entry = find_terminfo_entry(c.term.c_str(), buffer);
    alarm(0);
    EXPECT_EQ(entry.valid(), c.colors >= 0);
    EXPECT_EQ(entry.number("colors"), c.colors);
  }
}

}  // namespace
}  // namespace console
