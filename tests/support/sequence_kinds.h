// What kinds of control sequence a byte stream holds, read with a parser of its own (the
// grammar of ECMA-48 and the DEC private forms), not the renderer's tables: a kind is the
// function a sequence asks of the terminal, written as docs/sequences.md writes it. The
// document lists every kind the console may send, and the tests hold every stream they
// see against it.
//
// Notation: a C0 control by its name (`CR`, `BEL`, `SO`); an escape by its intermediates
// and final (`ESC M`, `ESC ( 0`); a CSI by its private marker, intermediates and final,
// its numbers left out (`CSI H`, `CSI ? r`), except where the number picks the function:
// erases (`CSI 2 J`, `CSI 1 K`), modes (`CSI ? 25 h`, one kind a mode), reports and
// device attributes (`CSI ? 6 n`, `CSI > c`, `CSI > 0 q`). SGR is split into its
// attributes (`SGR 0`, `SGR 5`, `SGR 30-37`, `SGR 48;2`). A control string by its
// introducer and, for DCS, its intermediates and final (`DCS $ q`; `OSC 4`).
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pty_testing {

// Each kind in `bytes`, with the offset where it first appears. Text (printable ASCII and
// every byte from 0x80 up) is no kind; a sequence cut off by the end of the stream, or
// cancelled by CAN or SUB inside it, is none either.
std::map<std::string, std::size_t> sequence_kinds(std::string_view bytes);

// The kinds a catalogue in Markdown lists: the first cell of each table row, where that
// cell is one piece of code (`...`).
std::set<std::string> catalogued_kinds(std::string_view markdown);

// The kinds of `bytes` missing from `catalogue`, each with a few bytes around its first
// appearance (escaped), one a line; empty when every kind is listed.
std::string uncatalogued(std::string_view bytes, const std::set<std::string>& catalogue);

}  // namespace pty_testing
