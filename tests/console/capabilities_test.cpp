// What the terminal database and the locale say about the terminals users have, and the
// glyphs of a character set other than UTF-8.
#include "console/capabilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "console/terminal_database.h"
#include "tests/support/scratch_file.h"

namespace console {
namespace {

// Latin-1 codes equal the first 256 Unicode code points, so the conversion is a range test and a
// cast: Ó, U+00D3, gives the byte 0xD3, while ╔, U+2554, gives 0, which says that the set lacks
// the character.
std::size_t latin1(void*, char32_t c, char* out, std::size_t) {
  if (c > 0xFF) return 0;
  out[0] = static_cast<char>(c);
  return 1;
}
// Refuses even ASCII, so the cases for 'A' and code 0 pass only if those glyphs do not depend on
// the converter.
std::size_t nothing(void*, char32_t, char*, std::size_t) { return 0; }

// Pairs as terminfo's acsc has them: the VT100 name of a line-drawing glyph, then the byte this
// terminal wants for it. Here each name maps to itself: l is the upper left corner, q the
// horizontal line and x the vertical one.
constexpr const char* kXtermLineDrawing = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

std::string bytes_of(const GlyphBytes& g) { return std::string(g.bytes.data(), g.size); }

TEST(CharsetGlyphs, EachGlyphInTheSetElseLineDrawingElseAPlainStandIn) {
  struct Case {
    const char* name;
    CharsetConverter convert;
    const char* acsc;
    std::uint8_t code;
    std::string bytes;
    bool line_drawing;
  };
  // Codes are those of code page 850. Code 201, ╔, shows the order of choice: Latin-1 lacks it, so
  // the pair "ll" gives l with the line-drawing flag; with no acsc it falls to a plain +. In
  // "qRxS" the byte after q is R, so code 196 must give R and not q.
  const Case cases[] = {
      {"Ó in Latin-1", &latin1, kXtermLineDrawing, 224, "\xd3", false},
      {"· in Latin-1", &latin1, kXtermLineDrawing, 250, "\xb7", false},
      {"╔ through the line-drawing set", &latin1, kXtermLineDrawing, 201, "l", true},
      {"═ as a single line", &latin1, kXtermLineDrawing, 205, "q", true},
      {"║ as a single line", &latin1, kXtermLineDrawing, 186, "x", true},
      {"╔ without a line-drawing set", &latin1, nullptr, 201, "+", false},
      {"═ without a line-drawing set", &latin1, nullptr, 205, "-", false},
      {"║ without a line-drawing set", &latin1, nullptr, 186, "|", false},
      {"the set's own byte for a line", &latin1, "qRxS", 196, "R", true},
      {"♥ that nothing shows", &latin1, kXtermLineDrawing, 3, "?", false},
      {"Ó in ASCII", &nothing, kXtermLineDrawing, 224, "O", false},
      {"ñ in ASCII", &nothing, kXtermLineDrawing, 164, "n", false},
      {"· in ASCII, through the set", &nothing, kXtermLineDrawing, 250, "~", true},
      {"ASCII stays itself", &nothing, nullptr, 'A', "A", false},
      {"code 0 is a blank", &nothing, nullptr, 0, " ", false},
  };
  for (const Case& c : cases) {
    // The glyph is copied out of the table, so it does not depend on how long the returned table
    // lives.
    const GlyphBytes g = charset_glyphs(c.convert, nullptr, c.acsc)[c.code];
    EXPECT_EQ(bytes_of(g), c.bytes) << c.name;
    EXPECT_EQ(g.line_drawing, c.line_drawing) << c.name;
  }
}

// Whatever the set, no glyph is a control byte, and without a set beyond ASCII no byte of
// 0x80 and above is written.
TEST(CharsetGlyphs, NoGlyphIsAControlAndASevenBitSetGetsSevenBits) {
  // The whole table is walked, so codes below 32 and code 127, which are pictures in code page 850
  // but controls in ASCII, are covered too.
  for (const GlyphBytes& g : charset_glyphs(&nothing, nullptr, kXtermLineDrawing)) {
    ASSERT_EQ(g.size, 1);
    const auto byte = static_cast<unsigned char>(g.bytes[0]);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << int{byte};
  }
  for (const GlyphBytes& g : charset_glyphs(&latin1, nullptr, nullptr)) {
    ASSERT_EQ(g.size, 1);
    const auto byte = static_cast<unsigned char>(g.bytes[0]);
    // Bytes 0x80 to 0x9F are the C1 controls of Latin-1. The converter above would pass them on,
    // as it would those below 0x20, so the characters the table asks for must keep clear of both
    // ranges.
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) << int{byte};
  }
}

// ---- The terminal database ----------------------------------------------------------

// A terminal database of our own beside the system's, for entries the system lacks.
class TerminalDatabase : public ::testing::Test {
 protected:
  // Runs once for the suite, since the tests only read the compiled entries.
  static void SetUpTestSuite() {
    directory_ = std::make_unique<pty_testing::ScratchDirectory>("terminfo");
    // Each entry isolates what one case needs: no cup, direct colour declared as Tc, as a number
    // or as a string, a hard-copy or generic flag, and am or xenl without the other. The doubled
    // backslash leaves \E for the terminfo compiler to read as Esc.
    pty_testing::compile_terminfo(
        "sin-cursor|a terminal without cursor addressing,\n"
        "\tam, cols#80, lines#24,\n"
        "directo|a terminal that says it takes 24-bit colour,\n"
        "\tam, bce, cols#80, lines#24, colors#256, Tc,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH,\n"
        "rgb-numero|direct colour with the bits of each primary,\n"
        "\tbce, colors#256, RGB#8, cup=\\E[%i%p1%d;%p2%dH,\n"
        "rgb-cadena|direct colour with the bits of each primary named one by one,\n"
        "\tbce, colors#256, RGB=8/8/8, cup=\\E[%i%p1%d;%p2%dH,\n"
        "impresora|a printer that says where the head goes,\n"
        "\thc, cup=\\E[%i%p1%d;%p2%dH,\n"
        "generico|a generic entry for a kind of terminal,\n"
        "\tgn, cup=\\E[%i%p1%d;%p2%dH,\n"
        "sin-margen|a terminal whose cursor stops at the last column,\n"
        "\txenl, cup=\\E[%i%p1%d;%p2%dH,\n"
        "sin-espera|a terminal that wraps as soon as the last column is written,\n"
        "\tam, cup=\\E[%i%p1%d;%p2%dH,\n",
        directory_->path());
  }
  static void TearDownTestSuite() { directory_.reset(); }
  void SetUp() override {
    // The system's directories follow our own because the cases also name entries such as xterm,
    // tmux and linux, which are not compiled here.
    setenv("TERMINFO_DIRS",
           (directory_->path() + ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo").c_str(), 1);
    // LC_ALL outranks the other locale variables, so the result does not hang on the user's own. A
    // test that wants another locale sets it again before it reads the database.
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("TERMINFO_DIRS");
    unsetenv("LC_ALL");
  }
  static inline std::unique_ptr<pty_testing::ScratchDirectory> directory_;
};

TEST_F(TerminalDatabase, ColoursAndErasesOfTheTerminalsUsersHave) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColorMode colors;
    bool back_color_erase;
  };
  // COLORTERM counts only as truecolor or 24bit: with "yes", xterm-256color stays at sixteen
  // colours. The last three rows leave it unset, so their direct colour can come from the entry
  // alone.
  const Case cases[] = {
      {"xterm-256color", nullptr, ColorMode::sixteen, true},
      {"xterm-256color", "truecolor", ColorMode::direct, true},
      {"xterm-256color", "24bit", ColorMode::direct, true},
      {"xterm-256color", "yes", ColorMode::sixteen, true},
      // tmux erases in the background colour, though its entries leave bce out.
      {"tmux-256color", "truecolor", ColorMode::direct, true},
      // GNU screen passes COLORTERM on and drops 24-bit colour.
      {"screen", "truecolor", ColorMode::eight, false},
      {"screen-256color", "truecolor", ColorMode::sixteen, false},
      {"screen.xterm-256color", "truecolor", ColorMode::sixteen, false},
      {"linux", "truecolor", ColorMode::eight, true},
      {"xterm", nullptr, ColorMode::eight, true},
      {"directo", nullptr, ColorMode::direct, true},
      {"rgb-numero", nullptr, ColorMode::direct, true},
      {"rgb-cadena", nullptr, ColorMode::direct, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.term << " COLORTERM=" << (c.colorterm ? c.colorterm : "-"));
    const DatabaseReading reading = read_terminal_database(c.term, c.colorterm);
    // Stops here on a refusal, as the capabilities checked below are those of an accepted
    // terminal.
    ASSERT_EQ(reading.refusal, TerminalRefusal::none);
    EXPECT_EQ(reading.capabilities.colors, c.colors);
    EXPECT_EQ(reading.capabilities.back_color_erase, c.back_color_erase);
    EXPECT_TRUE(reading.typed.utf8);
    EXPECT_EQ(bytes_of(reading.capabilities.glyphs[201]), "\xe2\x95\x94");  // ╔ in UTF-8
    EXPECT_TRUE(reading.capabilities.enter_line_drawing.empty()) << "UTF-8 has the frames";
  }
}

// A row drawn to its end runs on into the next only where the entry says the cursor waits
// at the last column and then wraps.
TEST_F(TerminalDatabase, TheWrapAtTheLastColumnIsTheEntrys) {
  struct Case {
    const char* term;
    bool automatic_margins, waits_at_last_column;
  };
  // The two flags are read apart: am gives the automatic margin and xenl the wait. sin-margen has
  // only xenl and so expects false, true; sin-espera has only am and expects true, false.
  const Case cases[] = {
      {"xterm-256color", true, true}, {"screen", true, true},      {"linux", true, true},
      {"tmux-256color", true, true},  {"sin-margen", false, true}, {"sin-espera", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const DatabaseReading reading = read_terminal_database(c.term, nullptr);
    ASSERT_EQ(reading.refusal, TerminalRefusal::none);
    EXPECT_EQ(reading.capabilities.automatic_margins, c.automatic_margins);
    EXPECT_EQ(reading.capabilities.waits_at_last_column, c.waits_at_last_column);
  }
}

TEST_F(TerminalDatabase, TerminalsThatCannotPlaceTheCursorAreRefusedWithALine) {
  struct Case {
    const char* term;
    TerminalRefusal refusal;
    const char* line;
  };
  // An empty TERM counts as unset. vt52 can place its cursor, but with a sequence of its own that
  // is not ANSI, hence a refusal different from that of sin-cursor. A null line means that only
  // the kind of refusal is checked.
  const Case cases[] = {
      {nullptr, TerminalRefusal::unset,
       "La variable TERM no está definida: este programa necesita saber qué terminal es para "
       "situar el cursor.\n"},
      {"", TerminalRefusal::unset, nullptr},
      {"dumb", TerminalRefusal::dumb,
       "El terminal «dumb» no puede situar el cursor, y este programa lo necesita.\n"},
      {"no-existe-9", TerminalRefusal::unknown,
       "El terminal «no-existe-9» no está en la base de datos de terminales: no se sabe cómo "
       "situar el cursor en él.\n"},
      {"sin-cursor", TerminalRefusal::cannot_address,
       "El terminal «sin-cursor» no puede situar el cursor, y este programa lo necesita.\n"},
      // Refused as libtinfo's set-up refuses them.
      {"impresora", TerminalRefusal::cannot_address, nullptr},
      {"generico", TerminalRefusal::unknown, nullptr},
      {"vt52", TerminalRefusal::not_ansi,
       "El terminal «vt52» no entiende las secuencias ANSI con que este programa dibuja.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
    const DatabaseReading reading = read_terminal_database(c.term, nullptr);
    EXPECT_EQ(reading.refusal, c.refusal);
    if (c.line == nullptr) continue;
    char line[256];
    // refusal_line returns the length it wrote, and the string is built from the buffer only after
    // that call is done. The glyphs come from the refused reading itself, so a refusal must still
    // leave them filled in.
    EXPECT_EQ(std::string(line, refusal_line(reading.refusal, c.term, reading.capabilities.glyphs,
                                             line, sizeof line)),
              c.line);
  }
}

// In a 7-bit locale the line loses its marks rather than sending bytes the terminal
// cannot show; TERM's own value is said as it came.
TEST_F(TerminalDatabase, TheRefusalIsSaidInTheLocalesSet) {
  setenv("LC_ALL", "C", 1);
  const DatabaseReading reading = read_terminal_database("no-existe-9", nullptr);
  char line[256];
  EXPECT_EQ(std::string(line, refusal_line(reading.refusal, "no-existe-9",
                                           reading.capabilities.glyphs, line, sizeof line)),
            "El terminal <no-existe-9> no esta en la base de datos de terminales: no se sabe "
            "como situar el cursor en el.\n");
}

// TERM is said as text: what would act on the terminal, or is not text in the locale's
// set, as a visible escape, a long value cut with a mark, and the line always ended.
TEST_F(TerminalDatabase, TermIsShownAsTextInTheRefusal) {
  struct Case {
    const char* locale;
    std::string term;
    std::string shown;
  };
  // Far longer than any buffer here, so the line's length cannot follow TERM's.
  const std::string many(100000, 'x');
  // The value may take 64 columns; beyond that, 61 are kept and three dots follow. An escape is
  // not split: 61 letters and an Esc would need 61 + 4 = 65, so the dots replace the whole escape.
  // A backslash is doubled to tell it from an escape. The bytes C2 9B are valid UTF-8, but for a
  // control, so they are escaped where é passes.
  const Case cases[] = {
      {"C.UTF-8", "\x1b]0;hola\x07\n\x1b[2J", "\\x1B]0;hola\\x07\\x0A\\x1B[2J"},
      {"C.UTF-8", "a\\b\x7f\x9b", "a\\\\b\\x7F\\x9B"},
      {"C.UTF-8", "t\xc3\xa9rmino\xc2\x9b\xff\xc3", "t\xc3\xa9rmino\\xC2\\x9B\\xFF\\xC3"},
      {"C.UTF-8", "\xe2\x82\xac", "\\xE2\\x82\\xAC"},  // € is no code page 850 glyph
      {"C", "t\xc3\xa9rmino", "t\\xC3\\xA9rmino"},
      {"C.UTF-8", many, std::string(61, 'x') + "..."},
      {"C.UTF-8", std::string(64, 'x'), std::string(64, 'x')},
      {"C.UTF-8", std::string(61, 'x') + "\x1b", std::string(61, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.locale << " " << c.term.substr(0, 20));
    setenv("LC_ALL", c.locale, 1);
    const DatabaseReading reading = read_terminal_database(c.term.c_str(), nullptr);
    ASSERT_EQ(reading.refusal, TerminalRefusal::unknown);
    char line[256];
    const std::string said(line, refusal_line(reading.refusal, c.term.c_str(),
                                              reading.capabilities.glyphs, line, sizeof line));
    const std::string line_said =
        std::string(c.locale) == "C"
            ? "El terminal <" + c.shown +
                  "> no esta en la base de datos de terminales: no se sabe como situar el "
                  "cursor en el.\n"
            : "El terminal «" + c.shown +
                  "» no está en la base de datos de terminales: no se sabe cómo situar el "
                  "cursor en él.\n";
    EXPECT_EQ(said, line_said);
    // The first line feed must also be the last byte, which shows that one inside TERM did not get
    // through.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, ended";
  }
  // However small the room, the line ends.
  char line[40];
  // The text cannot fit in 40 bytes, so it is cut and the last byte kept for the line feed. The
  // returned size fills the buffer, leaving no room for a NUL: the line must be used by its
  // length.
  const std::size_t size =
      refusal_line(TerminalRefusal::unknown, many.c_str(), utf8_glyphs(), line, sizeof line);
  EXPECT_EQ(size, sizeof line);
  EXPECT_EQ(line[size - 1], '\n');
}

// In a 7-bit locale the frames go through the line-drawing set the entry names, the
// letters lose their marks, and typed bytes from 0x80 up stand for nothing.
TEST_F(TerminalDatabase, ASevenBitLocaleDrawsFramesThroughTheLineDrawingSet) {
  setenv("LC_ALL", "C", 1);
  const DatabaseReading xterm = read_terminal_database("xterm-256color", nullptr);
  const TerminalCapabilities& caps = xterm.capabilities;
  EXPECT_EQ(bytes_of(caps.glyphs[201]), "l");
  // The byte alone is an ordinary letter l; this flag is what tells that it belongs between the
  // enter and exit sequences.
  EXPECT_TRUE(caps.glyphs[201].line_drawing);
  EXPECT_EQ(bytes_of(caps.glyphs[224]), "O");
  EXPECT_EQ(std::string(caps.enter_line_drawing.text.data()), "\x1b(0");
  EXPECT_EQ(std::string(caps.exit_line_drawing.text.data()), "\x1b(B");
  EXPECT_FALSE(xterm.typed.utf8);
  for (const std::int16_t code : xterm.typed.codes) EXPECT_EQ(code, -1);

  const DatabaseReading screen = read_terminal_database("screen", nullptr);
  // Here the line-drawing set is first assigned to G1 by Esc ) 0, and the shift-out byte 0x0E then
  // switches to it. Without the enabling sequence the shift could select another set. xterm
  // instead swaps G0 itself with Esc ( 0.
  EXPECT_EQ(std::string(screen.capabilities.enable_line_drawing.text.data()), "\x1b(B\x1b)0");
  EXPECT_EQ(std::string(screen.capabilities.enter_line_drawing.text.data()), "\x0e");

  // Sent without the padding the entry gives them ($<40>, $<90>).
  const DatabaseReading padded = read_terminal_database("NCRVT100WPP", nullptr);
  // A $<40> in an entry is a delay for the sender to observe, not output: sent as it stands, it
  // would appear on the screen as text.
  EXPECT_EQ(std::string(padded.capabilities.enable_line_drawing.text.data()), "\x1b(B\x1b)0");
  EXPECT_EQ(std::string(padded.capabilities.enter_line_drawing.text.data()), "\x0e");
  EXPECT_EQ(std::string(padded.capabilities.exit_line_drawing.text.data()), "\x0f");
}

}  // namespace
}  // namespace console
