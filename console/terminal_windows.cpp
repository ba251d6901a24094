// The Windows console: its handles, its input mode, the colour table, the ways out and
// the standard streams. It holds cells of its own, so the console hands it the model
// (cell_console_windows.cpp) and it never writes an escape sequence: the bytes the other
// layers gather do not come here.
//
// Of what the program changes in the console, two things are given back on every way
// out: the input mode, and the glyphs of blinking cells left in their blank phase. The
// colour table is set to the PC's palette and left so, as the screen it colours is left;
// the cells, the cursor and the attribute the next program writes with are the program's
// own doing and stay. The ways out are the program's end (exit), Ctrl-C in the line input,
// and the console's control events: Ctrl-Break, the window's close, the user's logoff and
// the system's shutdown. Each but the end exits with STATUS_CONTROL_C_EXIT, the status
// Windows gives a program those events end.
#include "console/terminal_windows.h"

#include <cstdlib>

#include "console/cell_console.h"
#include "console/pc_palette.h"
#include "console/terminal.h"

namespace console::terminal {
namespace {

constexpr UINT kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr UINT kNoConsoleStatus = 2;

HANDLE output_handle = INVALID_HANDLE_VALUE;
HANDLE input_handle = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
// The keys come as events, Ctrl-C among them: no line editing, no echo, no processed
// input (which would take Ctrl-C for itself); window events tell of a new buffer size.
// Quick edit and insert are the user's settings and stay as they were.
constexpr DWORD kUserInputModes = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
// The handback happens once, from whichever thread gets there first: a control event's
// handler runs on a thread of its own.
volatile LONG handed_back = 1;  // nothing to give back before open

HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void hand_back() {
  if (InterlockedExchange(&handed_back, 1) != 0) return;
  cell_console::hand_back_glyphs();
  SetConsoleMode(input_handle, saved_input_mode);
}

void at_exit() { hand_back(); }

BOOL WINAPI on_control_event(DWORD) {
  hand_back();
  ExitProcess(kInterruptedStatus);
}

// The PC's palette in the console's colour table. Setting it sets the window and the
// buffer too, from what was read: where the console takes the window's ends otherwise
// than it gives them (conhost shrinks it by a column and a row), it is put back.
void set_pc_palette() {
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  if (!GetConsoleScreenBufferInfoEx(output_handle, &info)) return;
  const SMALL_RECT window = info.srWindow;
  for (int i = 0; i < 16; ++i) {
    const auto& rgb = kPcPalette[i];
    info.ColorTable[i] = RGB(rgb[0], rgb[1], rgb[2]);
  }
  if (!SetConsoleScreenBufferInfoEx(output_handle, &info)) return;
  CONSOLE_SCREEN_BUFFER_INFO now{};
  if (!GetConsoleScreenBufferInfo(output_handle, &now)) return;
  const SMALL_RECT& moved = now.srWindow;
  if (moved.Left != window.Left || moved.Top != window.Top || moved.Right != window.Right ||
      moved.Bottom != window.Bottom) {
    SetConsoleWindowInfo(output_handle, TRUE, &window);
  }
}

HANDLE standard_handle(Stream stream) {
  constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const HANDLE handle = GetStdHandle(kHandles[static_cast<int>(stream)]);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

HANDLE console_output() { return output_handle; }
HANDLE console_input() { return input_handle; }

void open(std::string_view) {
  output_handle = open_console(L"CONOUT$");
  input_handle = open_console(L"CONIN$");
  if (output_handle == INVALID_HANDLE_VALUE || input_handle == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input_handle, &saved_input_mode)) {
    static const char kLine[] = "Este programa necesita una consola y no la tiene.\n";
    write_stream(Stream::error, kLine, sizeof kLine - 1);
    std::_Exit(kNoConsoleStatus);
  }
  handed_back = 0;
  std::atexit(at_exit);
  SetConsoleCtrlHandler(on_control_event, TRUE);
  SetConsoleMode(input_handle, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                                   (saved_input_mode & kUserInputModes));
  set_pc_palette();
}

TerminalShape shape() {
  TerminalShape result;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output_handle, &info)) {
    result.columns = info.srWindow.Right - info.srWindow.Left + 1;
    result.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  return result;
}

// The hand-back bytes are a Unix terminal's; this console's is its input mode, above.
void set_hand_back(const char*, std::size_t) {}
bool keep_hand_back(int, const char*, std::size_t) { return true; }
void use_hand_back(int) {}

// A new window is noticed by the cells' side at each wait, and no one stops a program
// here as a Unix shell does.
Events take_events() { return {}; }

[[noreturn]] void interrupt() { std::exit(static_cast<int>(kInterruptedStatus)); }

// The console's colour table is set to the PC's here: nothing to ask.
void ask(std::chrono::milliseconds, AnswerTaker, void*) {}

// The renderer's escape bytes are for the other layers: on this console it never runs,
// and the cells' side writes each frame as it is drawn. Nothing comes here, nothing waits.
void gather(const char*, std::size_t) {}
void flush() {}
void keep_up() {}
bool all_written() { return true; }

bool is_the_terminal(Stream stream) {
  DWORD mode = 0;
  const HANDLE handle = standard_handle(stream);
  return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// While the program waits for a line from a file or a pipe, Ctrl-C and Ctrl-Break at the
// keyboard end it, as they would any other program reading there.
int read_stream(std::uint8_t* buffer, std::size_t room) {
  const HANDLE handle = standard_handle(Stream::input);
  if (handle == nullptr) return 0;
  DWORD mode = 0;
  const bool have_mode = GetConsoleMode(input_handle, &mode) != 0;
  if (have_mode) SetConsoleMode(input_handle, mode | ENABLE_PROCESSED_INPUT);
  DWORD read = 0;
  const BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(room), &read, nullptr);
  if (have_mode) SetConsoleMode(input_handle, mode);
  return ok ? static_cast<int>(read) : 0;
}

// A closed stream or a pipe whose reader has gone loses the text, and the program goes on.
void write_stream(Stream stream, const char* data, std::size_t size) {
  const HANDLE handle = standard_handle(stream);
  if (handle == nullptr) return;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

}  // namespace console::terminal
