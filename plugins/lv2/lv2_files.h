#pragma once
// Where LV2 plugins' files go: every file a plugin makes, and every copy kept with a saved
// state, lies in the user's data folder ($XDG_DATA_HOME/lm-plugin-host, else
// ~/.local/share/lm-plugin-host), never anywhere else.

#include <mutex>
#include <string>

namespace lm {

// [any thread] A new, empty folder of its own under the data folder's `area` ("lv2-scratch",
// "lv2-state"), made with any missing parents; empty when it cannot be made.
std::string makeLv2Folder(const std::string& area);

// [any thread] Removes `folder` if it is still empty.
void removeLv2FolderIfEmpty(const std::string& folder);
// [any thread] Removes `folder`, made by makeLv2Folder, with everything in it.
void removeLv2Folder(const std::string& folder);

// The folder an instance's plugin makes files in while it runs, made the first time the plugin
// asks for a path: most plugins never do, and a process that ends without freeing its plugins
// (its input closed, a crash) then leaves no folder behind. Removed with its files when it goes.
class Lv2ScratchFolder {
 public:
  Lv2ScratchFolder() = default;
  Lv2ScratchFolder(const Lv2ScratchFolder&) = delete;
  Lv2ScratchFolder& operator=(const Lv2ScratchFolder&) = delete;
  ~Lv2ScratchFolder() { removeLv2Folder(path_); }

  // [any thread] The folder, made on the first call; empty when it cannot be made.
  std::string make();
  // [any thread] The folder when it was made, else empty.
  std::string made() const;

 private:
  mutable std::mutex mutex_;  // the plugin may ask from its worker thread
  std::string path_;
};

}  // namespace lm
