/*
 * Turns a scripted run of a program into an SVG picture. take() starts the program in a
 * pseudo-terminal session, waits for it to idle, types the keys with a wait after each, checks the
 * landmark text and only then draws the screen. The scripts it plays come from pictures(), and a
 * screen that blinks goes through glyph_phase() first. Each failure fills `error` and returns
 * nothing.
 */
#include "tests/support/screen_pictures.h"

#include "tests/support/blink_phases.h"
#include "tests/support/pty_harness.h"
#include "tests/support/screen_svg.h"

namespace screen_pictures {
namespace {

// The screen in its glyph phase, the cells blank in the other phase marked blinking.
pty_testing::Snapshot glyph_phase(pty_testing::PtySession& session) {
  pty_testing::BlinkPhases phases = pty_testing::blink_phases(session);
  pty_testing::Snapshot& glyphs = phases.glyphs;
  for (int y = 1; y <= glyphs.rows; ++y) {
    for (int x = 1; x <= glyphs.cols; ++x) {
      pty_testing::Cell& cell = glyphs.at(x, y);
      const pty_testing::Cell& next = phases.blanks.at(x, y);
      // A cell blinks when its glyph gives way to a space on the same background; if the
      // background changes too, it does not count. The assignment reaches every cell, so a blink
      // mark already in the snapshot is replaced.
      cell.blink = cell.glyph != U' ' && next.glyph == U' ' && next.bg == cell.bg;
    }
  }
  return glyphs;
}

}  // namespace

const std::vector<Picture>& pictures() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The trailing flags are positional, `ends` then `blinks`: an entry that only blinks must
  // spell out `false, true`.
  static const std::vector<Picture> list = {
      {"calculadora-menu",
       "calculadora",
       "calculadora: el menú, al empezar",
       {},
       {20, 13, "5. POTENCIACIÓN"}},
      {"calculadora-suma",
       "calculadora",
       "calculadora: 12 + 30, el resultado",
       {"1", "12\r", "30\r"},
       {30, 10, "LA SUMA ES 42"}},
      {"calculadora-division-por-cero",
       "calculadora",
       "calculadora: 7 / 0 termina el programa",
       {"4", "7\r", "0\r"},
       {1, 8, "Divide error"},
       true},
      {"sumaresta-menu",
       "sumaresta",
       "sumaresta: el menú, tras una resta",
       {"2", "50\r", "8\r", " "},
       {20, 9, "3. FIN"}},
      {"listanum-menu", "listanum", "listanum: el menú", {}, {20, 11, "4.- FIN."}},
      {"listanum-1", "listanum", "listanum: los 50 primeros números", {"1"}, {20, 6, "50"}},
      {"listanum-2", "listanum", "listanum: los impares", {"2"}, {15, 14, "79"}},
      {"listanum-3", "listanum", "listanum: los pares del 100 al 400", {"3"}, {55, 5, "400"}},
      {"circulo", "circulo", "circulo: área y longitud", {}, {1, 7, "Longitud:"}},
      {"cuadrado", "cuadrado", "cuadrado: área", {}, {25, 5, "Area: 25"}},
      {"triangulo", "triangulo", "triangulo: área", {}, {17, 5, "Area: 184"}},
      {"rectangulo", "rectangulo", "rectangulo: área", {}, {9, 5, "Area:"}},
      {"muestrario",
       "muestrario",
       "muestrario: los dieciséis colores",
       {},
       {20, 22, "Esto es un texto de color verde parpadeante"},
       false,
       true},
      {"muestrario-estrellas",
       "muestrario",
       "muestrario: el rectángulo cubierto de estrellas",
       {" "},
       {20, 5, "*********************"},
       false,
       true},
  };
  return list;
}

std::optional<std::string> take(const Picture& picture, const std::string& program_dir,
                                std::string& error) {
  pty_testing::PtySession session(program_dir + "/" + std::string(picture.program));
  if (!session.wait_idle()) {
    error = "it never waited for its first key";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < picture.keys.size(); ++i) {
    session.type(picture.keys[i]);
    const bool last = i + 1 == picture.keys.size();
    // Only the last key of a picture with `ends` waits for the exit; with no keys the loop never
    // runs and `ends` has no effect.
    const bool settled =
        last && picture.ends ? session.wait_exit().has_value() : session.wait_idle();
    if (!settled) {
      error = "it did not settle after key " + std::to_string(i + 1);
      return std::nullopt;
    }
  }
  const Landmark& mark = picture.landmark;
  const pty_testing::Snapshot shown = picture.blinks ? glyph_phase(session) : session.snapshot();
  // The length is in bytes, never fewer than the characters: `5. POTENCIACIÓN` has 15 characters
  // but 16 bytes. starts_with ignores whatever is read beyond the landmark.
  if (!shown.text(mark.x, mark.y, static_cast<int>(mark.utf8.size())).starts_with(mark.utf8)) {
    error = "no \"" + std::string(mark.utf8) + "\" at (" + std::to_string(mark.x) + ", " +
            std::to_string(mark.y) + "); the screen was:\n" + shown.screen_text();
    return std::nullopt;
  }
  return to_svg(shown, picture.title);
}

}  // namespace screen_pictures
