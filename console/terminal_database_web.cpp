// The terminal of a web page has no database entry: the page says what its terminal
// does, and the rest is what the page's emulator is known to do (erases in the current
// background, UTF-8 both ways, every glyph). There is no TERM to refuse.
#include <emscripten.h>

#include "console/terminal_database.h"

namespace console {
namespace {

EM_JS(int, page_truecolor, (), { return Module.terminalPage.shape().truecolor ? 1 : 0; });

}  // namespace

DatabaseReading read_terminal_database(const char*, const char*) {
  DatabaseReading reading;
  reading.capabilities.colors = page_truecolor() != 0 ? ColorMode::direct : ColorMode::sixteen;
  reading.capabilities.back_color_erase = true;
  reading.capabilities.erase_characters = true;
  reading.typed.utf8 = true;
  return reading;
}

std::size_t refusal_line(TerminalRefusal, const char*, const GlyphTable&, char*, std::size_t) {
  return 0;
}

}  // namespace console
