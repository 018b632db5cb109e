// The console: one buffered output stream to standard output, unbuffered
// standard error, and the end of the process.
//
// All text leaves in DOS text mode: every "\n" becomes "\r\n" and nothing else
// is added, so the bytes are the same on every platform.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Prepares the standard streams for byte-exact output; call once at start.
void consoleInit();

// Appends text to the console stream. Whether standard output is a character
// device is decided at the first write: if it is, text is written at once;
// otherwise it collects in a 512-byte buffer, written when full and at the end.
void consoleWrite(std::string_view text);

// Writes the buffered text. Returns 0, or -1 when standard output refused it.
int consoleFlush();

// Reads standard input to its end, as bytes, into *text. Returns false on a
// read error or when it holds more than limit bytes.
bool readStandardInput(std::string* text, std::size_t limit);

// The size of the terminal or console window standard output is on, when
// it is on one.
bool terminalSize(unsigned short* columns, unsigned short* rows);

// Writes text to standard error at once.
void errorWrite(std::string_view text);

// Returns text with every "\n" turned into "\r\n".
std::string toDosText(std::string_view text);

// Flushes the console stream and the C streams and ends the process. A
// failed flush turns a success into status 1, after a line on standard error
// that begins with the program's name.
[[noreturn]] void endProcess(int status, std::string_view program = "quendal");

} // namespace platform
