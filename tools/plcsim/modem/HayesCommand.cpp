/*
 * Splits an AT command line into THayesCommand entries: FindAttention locates the AT prefix, and
 * ParseHayesCommands walks the text after it letter by letter, reading each command's number and,
 * for S registers, its access.
 */
#include "modem/HayesCommand.h"

#include <cctype>

namespace corvane::plcsim {

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at pos, if any, into value; -1 when there are none.
int ReadNumber(const std::string& text, size_t& pos) {
    if (pos >= text.size() || !IsDigit(text[pos])) return -1;
    int value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        // Stops accumulating once the value reaches 100000, so a long digit run stays below
        // 1000000 instead of overflowing, while all its digits are still consumed.
        if (value < 100000) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return value;
}

// An S register access after its number: "=value" or "?".
bool ReadRegisterAccess(const std::string& body, size_t& pos, std::string& access) {
    if (pos < body.size() && body[pos] == '?') {
        access = "?";
        ++pos;
        return true;
    }
    if (pos >= body.size() || body[pos] != '=') return false;
    // from keeps the '=', so "=30" is stored whole; '=' without digits fails.
    const size_t from = pos++;
    if (ReadNumber(body, pos) < 0) return false;
    access = body.substr(from, pos - from);
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    // Trims spaces only, at both ends.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

size_t FindAttention(const std::string& line) {
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (Upper(line[i]) == 'A' && Upper(line[i + 1]) == 'T') return i;
    return std::string::npos;
}

// Appends to commands without clearing it, so on failure it may already hold the commands before
// the bad one. A name without digits gets Value -1: "E0V" gives {E,0},{V,-1}. An S command needs
// both a number and an access, so "S7" alone fails.
bool ParseHayesCommands(const std::string& body, std::vector<THayesCommand>& commands) {
    size_t pos = 0;
    while (pos < body.size()) {
        const char c = Upper(body[pos]);
        if (c == ' ') {
            ++pos;
            continue;
        }
        THayesCommand command;
        if (c == 'D') {
            command.Name = "D";
            command.Argument = Trimmed(body.substr(pos + 1));
            commands.push_back(command);
            return true;
        }
        // '&' followed by anything but a letter falls to the final else, since '&' is not A to Z.
        if (c == '&' && pos + 1 < body.size() &&
            std::isalpha(static_cast<unsigned char>(body[pos + 1]))) {
            command.Name = std::string("&") + Upper(body[pos + 1]);
            pos += 2;
        } else if (c >= 'A' && c <= 'Z') {
            command.Name = std::string(1, c);
            ++pos;
        } else {
            return false;
        }
        command.Value = ReadNumber(body, pos);
        if (command.Name == "S" &&
            (command.Value < 0 || !ReadRegisterAccess(body, pos, command.Argument)))
            return false;
        commands.push_back(command);
    }
    return true;
}

}  // namespace corvane::plcsim
