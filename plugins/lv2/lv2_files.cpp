/*
 * Makes and removes the per-user folders LV2 plugins write into, all under one data folder.
 * makeLv2Folder creates a uniquely named folder with mkdtemp, and the two removers ignore an empty
 * path and discard filesystem errors. Lv2ScratchFolder makes its folder lazily under its mutex and
 * keeps the path, so later calls return the same folder.
 */
#include "plugins/lv2/lv2_files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace lm {
namespace {

// XDG_DATA_HOME is used only when it is set and non-empty; with no HOME either, the result is the
// relative path .local/share/lm-plugin-host.
std::filesystem::path dataFolder() {
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
    return std::filesystem::path(dataHome) / "lm-plugin-host";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".local/share/lm-plugin-host";
}

}  // namespace

std::string makeLv2Folder(const std::string& area) {
  std::filesystem::path parent = dataFolder() / area;
  std::error_code error;
  // A failure to create the parents is ignored here: mkdtemp then fails too, and the empty string
  // is returned.
  std::filesystem::create_directories(parent, error);
  std::string pattern = (parent / "XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void removeLv2FolderIfEmpty(const std::string& folder) {
  std::error_code error;
  if (!folder.empty() && std::filesystem::is_empty(folder, error)) std::filesystem::remove(folder, error);
}

void removeLv2Folder(const std::string& folder) {
  std::error_code error;
  if (!folder.empty()) std::filesystem::remove_all(folder, error);
}

std::string Lv2ScratchFolder::make() {
  std::lock_guard lock(mutex_);
  // A failed attempt leaves path_ empty, so the next call tries again.
  if (path_.empty()) path_ = makeLv2Folder("lv2-scratch");
  return path_;
}

std::string Lv2ScratchFolder::made() const {
  std::lock_guard lock(mutex_);
  return path_;
}

}  // namespace lm
