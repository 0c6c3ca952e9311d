#pragma once

#include <string>
#include <vector>

namespace corvane::plcsim {

// One basic command of an AT command line: "E0" is {"E", 0}, "&D2" is
// {"&D", 2}, "S7=30" is {"S", 7, "=30"}, "DT 0123" is {"D", -1, "T 0123"}.
struct THayesCommand {
    std::string Name;      // upper case: one letter, or '&' and a letter
    int Value = -1;        // the number after the name; -1 when none was given
    std::string Argument;  // a dial string, or an S register's "=n" or "?"
};

// Splits what follows "AT" on a command line into its commands. A dial takes
// the rest of the line. False when a character belongs to no command.
bool ParseHayesCommands(const std::string& body, std::vector<THayesCommand>& commands);

// Where "AT" (in any letter case) starts in a command line, or npos: a modem
// ignores whatever comes before it, so "+++ATH" in command mode is "ATH".
size_t FindAttention(const std::string& line);

}  // namespace corvane::plcsim
