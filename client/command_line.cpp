/*
 * Walks the arguments once: a word that does not start with "--" is positional, while an option is
 * looked up by its full name and then takes values from the words after it.
 */
#include "client/command_line.h"

#include <algorithm>

namespace lm {
namespace {

// A bare "--" is therefore positional, as are "-" and "-5".
bool isOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    ParsedArguments& parsed, std::string& error) {
  parsed = ParsedArguments{};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!isOption(args[i])) {
      parsed.positional.push_back(args[i]);
      continue;
    }
    auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == args[i]; });
    if (spec == specs.end()) {
      error = "unknown option " + args[i];
      return false;
    }
    // The entry exists before any value is read, so a flag still shows in has(); a repeated option
    // appends to the same list.
    std::vector<std::string>& values = parsed.options[spec->name];
    if (spec->values == OptionSpec::kNone) continue;
    while (i + 1 < args.size() && !isOption(args[i + 1])) {
      values.push_back(args[++i]);
      if (spec->values == OptionSpec::kOne) break;
    }
    if (values.empty()) {
      error = spec->name + (spec->values == OptionSpec::kOne ? " needs a " : " needs at least one ") + spec->valueName;
      return false;
    }
  }
  return true;
}

}  // namespace lm
