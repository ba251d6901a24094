// The four area programs on a pseudo-terminal: each screen cell by cell, the bells, the
// final key, and standard output sent to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::Options;
using pty_testing::Position;
using pty_testing::PtySession;

constexpr std::string_view kClear = "\033[J";  // from the top left corner: a clear
using pty_testing::keys::kF1;

struct AreaProgram {
  const char* name;
  pty_testing::Texts rows;  // other rows blank
  Position cursor;          // at the key wait
  int bells;
  std::string output;  // standard output when it is not the terminal: UTF-8
};

void PrintTo(const AreaProgram& program, std::ostream* out) { *out << program.name; }

const AreaProgram kPrograms[] = {
    {"circulo",
     {{2, {{9, "Programa que calcula el Area y la Longitud del Circulo"}}},
      {3, {{9, "Num. PI: 3.1416"}}},
      {4, {{9, "Radio: 42"}}},
      {6, {{9, "Area: 5541"}}},
      {7, {{1, "Longitud: 263"}}}},
     {14, 7},
     2,
     "\n\tPrograma que calcula el Area y la Longitud del Circulo\n\tNum. PI: 3.1416"
     "\n\tRadio: 42\n\n\tArea:\a 5541\nLongitud:\a 263"},
    {"cuadrado",
     {{2, {{17, "Programa que Calcula el Area del Cuadrado"}}},
      {4, {{25, "Lado: 5"}}},
      {5, {{25, "Area: 25"}}},
      {24, {{57, "{\u00B7---<Quenvaloth>---\u00B7}"}}}},
     {79, 24},
     0,
     "\n\t\tPrograma que Calcula el Area del Cuadrado\n\n\t\t\tLado: 5\n\t\t\tArea: 25"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\t\t\t\t\t\t\t{\u00B7---<Quenvaloth>---\u00B7}"},
    {"triangulo",
     {{2, {{17, "Programa que calcula el Area de un Triangulo"}}},
      {3, {{17, "Base: 23"}}},
      {4, {{17, "Altura: 16"}}},
      {5, {{17, "Area: 184"}}}},
     {26, 5},
     0,
     "\n\t\tPrograma que calcula el Area de un Triangulo\n\t\tBase: 23\n\t\tAltura: 16"
     "\n\t\tArea: 184"},
    {"rectangulo",
     {{2, {{9, "Programa que calcula el area del Rectangulo"}}},
      {3, {{9, "Base: 20"}}},
      {4, {{9, "Altura: 15"}}},
      {5, {{9, "Area: 300"}}}},
     {18, 5},
     1,
     "\n\tPrograma que calcula el area del Rectangulo\n\tBase: 20\n\tAltura: 15"
     "\n\tArea:\a 300"},
};

std::string program_path(const AreaProgram& program) {
  return std::string(PROGRAM_DIR) + "/" + program.name;
}

// Every one of the 2000 cells: its glyph, and the start colours, which no program changes.
void expect_screen(const PtySession& s, const AreaProgram& program) {
  pty_testing::expect_screen(s, {program.rows, {7, 0}});
}

class AreaProgramTest : public ::testing::TestWithParam<AreaProgram> {};

// Any key ends the wait, a key of two codes with its first, and nothing is echoed.
TEST_P(AreaProgramTest, ShowsItsScreenAndEndsOnOneKey) {
  const AreaProgram& program = GetParam();
  for (const std::string_view key : {std::string_view("x"), kF1}) {
    SCOPED_TRACE("key " + pty_testing::escape_bytes(key));
    PtySession s(program_path(program));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    expect_screen(s, program);
    EXPECT_EQ(s.cursor(), program.cursor);
    EXPECT_EQ(s.count(kClear), 1u);
    EXPECT_EQ(s.count("\a"), static_cast<std::size_t>(program.bells));
    EXPECT_EQ(s.bells(), program.bells);

    s.type(key);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    expect_screen(s, program);
    EXPECT_EQ(s.cursor(), program.cursor);
  }
}

// With standard output elsewhere the screen is still cleared and the key still awaited,
// but every text, bells included, goes to the file and the screen stays blank.
TEST_P(AreaProgramTest, RedirectedOutputGoesToTheFileOnly) {
  const AreaProgram& program = GetParam();
  const pty_testing::ScratchFile out(std::string(program.name) + ".out");
  Options options;
  options.stdout_path = out.path();
  {
    PtySession s(program_path(program), {}, options);
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.count(kClear), 1u);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(s.row(y), "") << "row " << y;
    EXPECT_EQ(s.cursor(), (Position{1, 1}));
    EXPECT_EQ(s.bells(), 0);
    s.type("x");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
  EXPECT_EQ(out.contents(), program.output);
}

INSTANTIATE_TEST_SUITE_P(, AreaProgramTest, ::testing::ValuesIn(kPrograms), pty_testing::case_name);

}  // namespace
