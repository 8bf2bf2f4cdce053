#pragma once
// What the scan (scan/module_scan.h) asks of LV2. Its modules are the bundles on the LV2 path
// (plugins/lv2/lv2_path.h), each listed from its metadata alone, through lilv, loading no
// plugin code: no child is needed, and the scan cache keeps a bundle's listing until one of
// its metadata files changes.

#include <string>
#include <vector>

#include "plugins/plugin_format.h"

namespace lm {

// [any thread] The entries named *.lv2 in the LV2 path's folders, each folder's in name order,
// each path once; no deeper than the folders themselves, as lilv, which loads the same bundles
// for the plugins to be created from, looks. A folder that cannot be read is passed over.
std::vector<std::string> lv2Bundles();

// [any thread] The path (within the bundle), size and modification time of every .ttl file in
// the bundle, however deep: everything lilv may read of it.
std::string lv2BundleStamp(const std::string& bundle);

// [any thread] The bundle's effects as scan entries: its plugins with at least one audio input
// that is not a side-chain and at least one audio output, instruments excepted (the same keys
// as VST 3 entries: "id" "lv2:<URI>", "format" "LV2", "name", "vendor" the maintainer's name or
// else the project's, "version" "<minor>.<micro>", "category" (plugins/lv2/lv2_category.h) and
// "tags" []). A metadata file lilv would read that does not parse makes the listing, still
// kListed, the parser's reason instead, which stands until the file changes; a bundle or
// metadata file that cannot be read is kUnreadable.
MetadataLook listLv2Bundle(const std::string& bundle, ModuleListing& listing);

}  // namespace lm
