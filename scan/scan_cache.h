#pragma once
// The scan cache: what listing each plugin module gave (its entries, or why it could not be
// listed), kept in one file between scans so that a module whose files have not changed is not
// loaded or read again. A module is known by its path and its stamp, a text its format derives
// from the state of the module's files: a different stamp means the module has changed. The
// file belongs to one version of this program; a file of another version, one that is not
// such a cache at all, or anything but a regular file of at most 8 MiB holds nothing for it and
// is replaced at the next save. Saving replaces
// the file whole (core/file_replace.h), so a reader never sees it half-written.

#include <string>

#include "core/json.h"
#include "plugins/plugin_format.h"

namespace lm {

// All members: [control thread], the one thread that runs the scan.
class ScanCache {
 public:
  // A cache to be saved to file. With reuse, it knows what the file holds when that is a cache
  // of this version; without, it starts empty (a scan that loads every module anew).
  ScanCache(std::string file, bool reuse);

  // What the module gave when its stamp was this one; false when that is not known. A module
  // found here is kept by save.
  bool find(const std::string& modulePath, const std::string& stamp, ModuleListing& listing);
  // Remembers what the module gave at this stamp; not for a path that is not UTF-8, which the
  // file cannot hold.
  void store(const std::string& modulePath, const std::string& stamp, const ModuleListing& listing);
  // Writes the modules found or stored since construction, and only those: a module that is
  // gone leaves the file. Writes nothing when the file holds exactly that already. False with
  // error set when the file cannot be written.
  bool save(std::string& error) const;

 private:
  std::string file_;
  std::string readText_;  // the file as read, when reused
  Json known_;            // path -> {"stamp", "plugins" or "error"}, from the file
  Json kept_;             // the same for this scan's modules
};

}  // namespace lm
