#pragma once
// A subcommand's arguments as lmctl takes them: options spelt "--name", each with no value,
// one value or a list of values (up to the next option), and positional arguments between
// them. A mistyped option or a missing value is an error that names the option.

#include <map>
#include <string>
#include <vector>

namespace lm {

struct OptionSpec {
  enum Values { kNone, kOne, kList };
  std::string name;  // with its "--"
  Values values = kNone;
  std::string valueName = "value";  // what a missing value is called in the error
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;  // by name; a flag holds no values
  bool has(const std::string& name) const { return options.count(name) > 0; }
  std::string value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() || it->second.empty() ? "" : it->second.back();
  }
};

// [any thread] False with error set ("unknown option --x", "--x needs a NAME", "--x needs at
// least one NAME") on a mistake;
// positional counts are the caller's to check. A lone "-" and negative numbers are positional.
bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    ParsedArguments& parsed, std::string& error);

}  // namespace lm
