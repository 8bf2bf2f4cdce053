#pragma once
// The category a scan entry gives an LV2 plugin, from the LV2 classes it declares, in the words
// of VST 3's sub-categories ("Fx|Reverb", "Fx|Dynamics"), so that one list sorts the plugins of
// every format alike.

#include <string>
#include <vector>

namespace lm {

// What a plugin's classes make of it.
struct Lv2Kind {
  bool instrument = false;  // an instrument, never listed (as VST 3 instruments are not)
  std::string category;     // for an effect: its most specific class's category, else "Fx"
};

// [any thread] The kind of a plugin whose rdf:type URIs are these; the most specific of the LV2
// core's classes among them decides (lv2:ReverbPlugin before lv2:DelayPlugin, its parent).
Lv2Kind lv2Kind(const std::vector<std::string>& classUris);

}  // namespace lm
