// Runs console operations named on the command line, one word each, in order, so that the
// end-to-end tests can reach what the nine programs never do:
//
//   console_script [--log FILE] WORD...
//
//   clear                 clrscr()
//   goto:X,Y              gotoxy(X, Y)
//   color:N  back:N       textcolor(N), textbackground(N)
//   putch:N               putch(N)
//   text:STRING           putch of each byte of STRING
//   getch                 logs "getch CODE"
//   scanf[:INIT]          v = INIT (0), scanf("%d", &v); logs "scanf RESULT V"
//   gettext:L,T,R,B       into the one buffer; logs "gettext RESULT" and, on 1, the bytes
//                         copied in hex
//   puttext:L,T,R,B       from that buffer; logs "puttext RESULT"
//   print:hola|tab|nl|bell|num:N   printf("hola"), "\t", "\n", "\a", "%d" with N
//   eprint:hola           eprintf("hola")
//   exit:N                exit(N)
//
// Results go to the log, one per line and flushed at once, so that the screen under test
// holds only what the operations themselves put there. An unknown word logs "error ..."
// and ends the run with status 2.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console.h"

namespace {

std::FILE* result_log = nullptr;

void log_line(const char* format, long a, long b = 0) {
  if (result_log == nullptr) return;
  std::fprintf(result_log, format, a, b);
  std::fflush(result_log);
}

[[noreturn]] void bad_word(std::string_view word) {
  if (result_log != nullptr) {
    std::fprintf(result_log, "error: %.*s\n", static_cast<int>(word.size()), word.data());
    std::fflush(result_log);
  }
  std::exit(2);
}

// Reads `count` comma-separated integers; false unless exactly that many are there.
bool parse_numbers(std::string_view text, long* out, int count) {
  for (int i = 0; i < count; ++i) {
    std::array<char, 32> digits{};
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    if (part.empty() || part.size() >= digits.size()) return false;
    part.copy(digits.data(), part.size());
    char* end = nullptr;
    out[i] = std::strtol(digits.data(), &end, 0);
    if (*end != '\0') return false;
    if ((comma == std::string_view::npos) != (i == count - 1)) return false;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return true;
}

int as_int(long value) { return static_cast<int>(value); }

// The whole screen fits: 80 x 25 cells of two bytes.
std::array<unsigned char, 80 * 25 * 2> saved_cells{};

void run_gettext(const long* r) {
  const int result =
      console::gettext(as_int(r[0]), as_int(r[1]), as_int(r[2]), as_int(r[3]), saved_cells.data());
  if (result_log == nullptr) return;
  std::fprintf(result_log, "gettext %d", result);
  if (result == 1) {
    const long bytes = (r[2] - r[0] + 1) * (r[3] - r[1] + 1) * 2;
    for (long i = 0; i < bytes; ++i) std::fprintf(result_log, " %02x", saved_cells[i]);
  }
  std::fprintf(result_log, "\n");
  std::fflush(result_log);
}

void run_print(std::string_view what, std::string_view word) {
  long n = 0;
  if (what == "hola") {
    console::printf("hola");
  } else if (what == "tab") {
    console::printf("\t");
  } else if (what == "nl") {
    console::printf("\n");
  } else if (what == "bell") {
    console::printf("\a");
  } else if (what.starts_with("num:") && parse_numbers(what.substr(4), &n, 1)) {
    console::printf("%d", as_int(n));
  } else {
    bad_word(word);
  }
}

void run(std::string_view word) {
  const std::size_t colon = word.find(':');
  const std::string_view name = word.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? "" : word.substr(colon + 1);
  long n[4] = {};
  if (name == "clear") {
    console::clrscr();
  } else if (name == "goto" && parse_numbers(arg, n, 2)) {
    console::gotoxy(as_int(n[0]), as_int(n[1]));
  } else if (name == "color" && parse_numbers(arg, n, 1)) {
    console::textcolor(as_int(n[0]));
  } else if (name == "back" && parse_numbers(arg, n, 1)) {
    console::textbackground(as_int(n[0]));
  } else if (name == "putch" && parse_numbers(arg, n, 1)) {
    console::putch(as_int(n[0]));
  } else if (name == "text") {
    for (const char c : arg) console::putch(static_cast<unsigned char>(c));
  } else if (name == "getch" && arg.empty()) {
    log_line("getch %ld\n", console::getch());
  } else if (name == "scanf" && (arg.empty() || parse_numbers(arg, n, 1))) {
    auto value = static_cast<std::int16_t>(n[0]);
    const int result = console::scanf("%d", &value);
    log_line("scanf %ld %ld\n", result, value);
  } else if (name == "gettext" && parse_numbers(arg, n, 4)) {
    run_gettext(n);
  } else if (name == "puttext" && parse_numbers(arg, n, 4)) {
    log_line("puttext %ld\n", console::puttext(as_int(n[0]), as_int(n[1]), as_int(n[2]),
                                               as_int(n[3]), saved_cells.data()));
  } else if (name == "print" && colon != std::string_view::npos) {
    run_print(arg, word);
  } else if (word == "eprint:hola") {
    console::eprintf("hola");
  } else if (name == "exit" && parse_numbers(arg, n, 1)) {
    std::exit(as_int(n[0]));
  } else {
    bad_word(word);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--log") {
    result_log = std::fopen(argv[2], "w");
    if (result_log == nullptr) return 2;
    first = 3;
  }
  for (int i = first; i < argc; ++i) run(argv[i]);
  return 0;
}
