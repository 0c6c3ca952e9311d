#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace corvane::cli {

// The name among `names` that `typed` most likely meant (a typo of one or two
// letters, or one letter in four for longer names); empty when none is close.
std::string ClosestName(const std::string& typed, const std::vector<std::string>& names);

// The line for a command line that the parser refused: an unknown command or
// option named with a "did you mean ...?" where one is close, else the
// parser's own words. `args` are the arguments after the program's name.
std::string UsageErrorText(CLI::App& app, const CLI::ParseError& error,
                           const std::vector<std::string>& args);

// The names of the app's subcommands, and the long options of one ("--host").
std::vector<std::string> CommandNames(CLI::App& app);
std::vector<std::string> OptionNames(CLI::App& command);

}  // namespace corvane::cli
