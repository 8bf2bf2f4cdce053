/*
 * Walks folders depth first to collect the paths of entries whose names end in a format's suffix,
 * or falls back to the format's own list of registered modules. findModules passes one set of
 * device and inode pairs through the whole walk, for every folder given, so a folder reached a
 * second time, through a link or by being named twice, is skipped. An entry whose name matches is
 * taken as a module and is never descended into, even when it is a folder.
 */
#include "scan/module_discovery.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace lm {
namespace {

namespace fs = std::filesystem;

// A folder's identity, whatever path leads to it.
struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

void findModulesIn(const fs::path& folder, std::string_view suffix, std::set<FolderId>& searched,
                   std::vector<std::string>& modules) {
  struct stat status;
  // stat follows links, so a link to a folder yields the folder's own pair. A folder whose pair is
  // already in the set returns before it is listed.
  if (stat(folder.c_str(), &status) != 0 || !searched.insert({status.st_dev, status.st_ino}).second) return;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    // A name made of the suffix alone is not a module; being a folder, it may still be searched.
    if (path.filename().native().ends_with(suffix) && path.filename() != suffix)
      modules.push_back(path.generic_string());
    else if (it->is_directory(error))
      findModulesIn(path, suffix, searched, modules);
    error.clear();  // an entry whose status cannot be read is passed over, not the folder
  }
}

}  // namespace

std::vector<std::string> findModules(const std::vector<std::string>& folders, std::string_view suffix) {
  std::set<FolderId> searched;
  std::vector<std::string> modules;
  for (const std::string& folder : folders) findModulesIn(folder, suffix, searched, modules);
  return modules;
}

std::vector<std::string> installedModules(const ScanHooks& hooks) {
  if (hooks.moduleFolders && hooks.moduleSuffix) return findModules(hooks.moduleFolders(), hooks.moduleSuffix);
  if (hooks.registeredModules) return hooks.registeredModules();
  return {};
}

}  // namespace lm
