// Splitting AT command lines into their commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/HayesCommand.h"

namespace corvane::testing {
namespace {

using plcsim::FindAttention;
using plcsim::ParseHayesCommands;
using plcsim::THayesCommand;

// Renders each command as "[Name Value 'Argument']" so that a whole parse compares as one string.
// A negative Value means there is no number, and an empty Argument means there is no argument:
// "S0=1" gives "[S 0 '=1']", while "Z" gives just "[Z]".
std::string Describe(const std::vector<THayesCommand>& commands) {
    std::string text;
    for (const THayesCommand& c : commands) {
        text += "[" + c.Name;
        if (c.Value >= 0) text += " " + std::to_string(c.Value);
        if (!c.Argument.empty()) text += " '" + c.Argument + "'";
        text += "]";
    }
    return text;
}

TEST(HayesCommandTest, SplitsLinesIntoCommands) {
    struct Case {
        std::string Body;
        bool Parsed;
        std::string Commands;
    };
    // Names come back upper-case ("&c1" gives "[&C 1]"), and spaces between commands are skipped.
    // A dial's argument drops the spaces around it: "E0DP 0123 " gives 'P 0123'. A register needs
    // "=" with a value or "?", so "S7" and "S7=" fail.
    const Case cases[] = {
        {"", true, ""},
        {"Z", true, "[Z]"},
        {"e0v1", true, "[E 0][V 1]"},
        {"X4 &D2&c1", true, "[X 4][&D 2][&C 1]"},
        {"S0=1S7?", true, "[S 0 '=1'][S 7 '?']"},
        {"DT 0123", true, "[D 'T 0123']"},
        {"E0DP 0123 ", true, "[E 0][D 'P 0123']"},
        {"dt0123E1", true, "[D 't0123E1']"},  // a dial takes the rest of the line
        {"D", true, "[D]"},
        {"S7", false, ""},
        {"S=1", false, ""},
        {"S7=", false, ""},
        {"E?", false, ""},
        {"&", false, ""},
        {"&1", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<THayesCommand> commands;
        EXPECT_EQ(ParseHayesCommands(c.Body, commands), c.Parsed) << c.Body;
        // Only a successful parse has its commands compared, since a failing one may leave a
        // partial list behind.
        if (c.Parsed) {
            EXPECT_EQ(Describe(commands), c.Commands) << c.Body;
        }
    }
}

TEST(HayesCommandTest, FindsAttentionInAnyCase) {
    struct Case {
        std::string Line;
        size_t At;
    };
    // FindAttention gives the index of the first "AT" in either case, or npos when it is absent.
    // "TA" shows that the order of the letters matters.
    const Case cases[] = {{"ATZ", 0},
                          {"+++ATH", 3},
                          {"xxaTz", 2},
                          {"A", std::string::npos},
                          {"TA", std::string::npos},
                          {"", std::string::npos}};
    for (const Case& c : cases) EXPECT_EQ(FindAttention(c.Line), c.At) << c.Line;
}

}  // namespace
}  // namespace corvane::testing
