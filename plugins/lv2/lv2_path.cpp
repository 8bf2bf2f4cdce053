#include "plugins/lv2/lv2_path.h"

#include <cstdlib>
#include <sstream>

namespace lm {
namespace {

std::string home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// "~" or "~/..." in the home folder; any other folder, or any folder without a home, as it is.
std::string expandHome(const std::string& folder) {
  const std::string user = home();
  if (user.empty() || !(folder == "~" || folder.starts_with("~/"))) return folder;
  return user + folder.substr(1);
}

}  // namespace

std::vector<std::string> lv2PathFolders() {
  const char* path = std::getenv("LV2_PATH");
  if (!path) {
    std::vector<std::string> folders{"/usr/local/lib/lv2", "/usr/lib/lv2"};
    if (const std::string user = home(); !user.empty()) folders.insert(folders.begin(), user + "/.lv2");
    return folders;
  }
  std::vector<std::string> folders;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty()) folders.push_back(expandHome(part));
  return folders;
}

}  // namespace lm
