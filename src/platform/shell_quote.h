// Quoting of command words for the two command interpreters. Pure functions,
// built and tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The blank-separated words of text; runs of blanks separate, none is empty.
std::vector<std::string_view> splitWords(std::string_view text);

// word as one POSIX shell word: single-quoted, each ' written as '\''.
std::string shQuote(std::string_view word);

// word with every character that cmd.exe treats as syntax escaped by ^, so that
// cmd passes it on literally.
std::string cmdEscape(std::string_view word);

// The words a door is given: each one parameter, whatever it holds.
using Words = std::vector<std::string>;

// The blank-separated words of text as Words.
Words wordsOf(std::string_view text);

// The POSIX command line: the program (as ./program when it names no
// directory, so the file found in the current directory runs, or begins with
// "-", so no shell takes it for an option) and each word, all single-quoted.
std::string shCommandLine(std::string_view program, const Words& words);

// True when interpreter's file name is that of a POSIX shell (sh, dash, bash,
// ksh, mksh, zsh, yash, posh), which "exec" makes replace itself with the door.
bool isPosixShell(std::string_view interpreter);

// The switches before the command line for interpreter: "/V:OFF /c" for
// cmd.exe (any case, any directory), so that delayed expansion stays off
// whatever the registry says and the ^! escapes hold; "/c" for any other.
std::string interpreterSwitches(std::string_view interpreter);

// word as one cmd.exe word that a program's C runtime reads back as it is:
// escaped where it has no blank, else in double quotes, with "%" and '"'
// written outside them (escaped) so that cmd neither expands nor ends there.
std::string cmdWord(std::string_view word);

// The cmd.exe command line: the program and each word, as cmdWord writes it.
std::string cmdCommandLine(std::string_view program, const Words& words);

} // namespace platform
