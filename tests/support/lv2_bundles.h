#pragma once
// LV2 bundles written by tests: one plugin each, described by the Turtle a test gives, so that
// a test can make a bundle say anything (or not parse at all).

#include <filesystem>
#include <fstream>
#include <string>

namespace lm::test {

// The prefixes every written metadata file starts with.
inline const std::string kLv2Prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

// A port of a plugin description: "in" or "out", audio unless control, optionally a side-chain.
inline std::string lv2AudioPort(int index, bool input, bool sideChain = false) {
  return std::string("[ a lv2:AudioPort, lv2:") + (input ? "InputPort" : "OutputPort") + " ; lv2:index " +
         std::to_string(index) + " ; lv2:symbol \"p" + std::to_string(index) + "\" ; lv2:name \"P" +
         std::to_string(index) + "\"" + (sideChain ? " ; lv2:portProperty lv2:isSideChain" : "") + " ]";
}

// A plugin of these classes ("lv2:EQPlugin, lv2:Plugin") and ports (joined with ","), plus any
// further properties ("doap:maintainer [ foaf:name \"M\" ] ;").
inline std::string lv2PluginTurtle(const std::string& uri, const std::string& name, const std::string& classes,
                                   const std::string& ports, const std::string& more = "") {
  return "<" + uri + "> a " + classes + " ;\n  doap:name \"" + name + "\" ;\n  " + more + "\n  lv2:port " + ports +
         " .\n";
}

// <folder>/<name>.lv2: a manifest naming the plugin at uri, its binary (never written: the
// scan loads no code) and its data file plugin.ttl, which holds kLv2Prefixes and
// description. Returns the bundle's path.
inline std::string writeLv2Bundle(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& uri, const std::string& description) {
  const std::filesystem::path bundle = folder / (name + ".lv2");
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle / "manifest.ttl") << kLv2Prefixes << "<" << uri
                                         << "> a lv2:Plugin ; lv2:binary <plugin.so> ; rdfs:seeAlso <plugin.ttl> .\n";
  std::ofstream(bundle / "plugin.ttl") << kLv2Prefixes << description;
  return bundle.string();
}

}  // namespace lm::test
