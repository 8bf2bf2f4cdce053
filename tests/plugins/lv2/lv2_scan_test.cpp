// The LV2 scan hooks in process: the LV2 path, the bundles found on it, the entries listed from
// their metadata (Debian's LV2 set, our test bundle, bundles written here that say anything),
// the category mapping, and the stamps the scan cache keys bundles by.

#include "plugins/lv2/lv2_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/lv2/lv2_category.h"
#include "plugins/lv2/lv2_path.h"
#include "tests/support/lv2_bundles.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset, for nullopt) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The listing of one bundle, which must be listed.
Json listed(const std::string& bundle) {
  ModuleListing listing;
  EXPECT_EQ(listLv2Bundle(bundle, listing), MetadataLook::kListed) << bundle << ": " << listing.error;
  EXPECT_TRUE(listing.plugins.isArray()) << bundle << ": " << listing.error;
  return listing.plugins;
}

TEST(Lv2PathFolders, ComeFromLv2PathOrElseTheDefaults) {
  ScopedVariable home("HOME", "/home/u");
  struct Case {
    std::optional<std::string> lv2Path;
    std::vector<std::string> folders;
  } cases[] = {
      {std::nullopt, {"/home/u/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"}},
      {"/a:/b/", {"/a", "/b/"}},
      {"::/a::", {"/a"}},
      {"~/plugins:~:/x~", {"/home/u/plugins", "/home/u", "/x~"}},
      {"", {}},  // set to nothing: no folder at all
  };
  for (const Case& c : cases) {
    ScopedVariable lv2Path("LV2_PATH", c.lv2Path);
    EXPECT_EQ(lv2PathFolders(), c.folders) << c.lv2Path.value_or("(unset)");
  }
}

TEST(Lv2Kind, TheMostSpecificCoreClassDecides) {
  const std::string core = "http://lv2plug.in/ns/lv2core#";
  struct Case {
    std::vector<std::string> classes;
    bool instrument;
    std::string category;
  } cases[] = {
      {{core + "Plugin", core + "CompressorPlugin"}, false, "Fx|Dynamics"},
      {{core + "LimiterPlugin"}, false, "Fx|Dynamics"},
      {{core + "DelayPlugin", core + "ReverbPlugin"}, false, "Fx|Reverb"},  // a reverb is also a delay
      {{core + "DelayPlugin"}, false, "Fx|Delay"},
      {{core + "FilterPlugin", core + "ParaEQPlugin"}, false, "Fx|EQ"},
      {{core + "LowpassPlugin"}, false, "Fx|Filter"},
      {{core + "DistortionPlugin"}, false, "Fx|Distortion"},
      {{core + "PhaserPlugin"}, false, "Fx|Modulation"},
      {{core + "PitchPlugin"}, false, "Fx|Pitch Shift"},
      {{core + "SpatialPlugin"}, false, "Fx|Spatial"},
      {{core + "AnalyserPlugin"}, false, "Fx|Analyzer"},
      {{core + "UtilityPlugin"}, false, "Fx|Tools"},
      {{core + "Plugin"}, false, "Fx"},
      {{"http://example.org/ns#Thing", core + "Plugin"}, false, "Fx"},
      {{}, false, "Fx"},
      {{core + "InstrumentPlugin"}, true, ""},
      {{core + "ReverbPlugin", core + "InstrumentPlugin"}, true, ""},
  };
  for (const Case& c : cases) {
    const Lv2Kind kind = lv2Kind(c.classes);
    EXPECT_EQ(kind.instrument, c.instrument) << c.category;
    EXPECT_EQ(kind.category, c.category);
  }
}

// The set Debian installs (zam-plugins, x42-plugins, dragonfly-reverb-lv2, the LV2 headers'
// specification bundles): every bundle is listed; the effects with their names and categories.
TEST(Lv2Scan, ListsTheInstalledSet) {
  std::map<std::string, Json> byName;
  size_t bundles = 0;
  for (const std::string& bundle : lv2Bundles()) {
    if (!bundle.starts_with("/usr/lib/lv2/")) continue;
    ++bundles;
    const Json entries = listed(bundle);
    for (const Json& entry : entries.array()) byName[entry["name"].str()] = entry;
  }
  ASSERT_GE(bundles, 21u);  // at least the 17 zam-plugins and the 4 dragonfly reverbs

  EXPECT_EQ(byName["ZamCompX2"].dump(),
            "{\"category\":\"Fx|Dynamics\",\"format\":\"LV2\",\"id\":\"lv2:urn:zamaudio:ZamCompX2\","
            "\"name\":\"ZamCompX2\",\"tags\":[],\"vendor\":\"Damien Zammit\",\"version\":\"3.0\"}");
  struct Case {
    const char* name;
    const char* category;
    const char* vendor;
  } cases[] = {
      {"ZaMaximX2", "Fx|Dynamics", "Damien Zammit"},
      {"ZamVerb", "Fx|Reverb", "Damien Zammit"},
      {"ZamDelay", "Fx|Delay", "Damien Zammit"},
      {"ZamEQ2", "Fx|EQ", "Damien Zammit"},
      {"ZamTube", "Fx|Distortion", "Damien Zammit"},
      {"ZamHeadX2", "Fx|Spatial", "Damien Zammit"},
      {"ZamPhono", "Fx|Tools", "Damien Zammit"},
      {"Dragonfly Hall Reverb", "Fx|Reverb", "Michael Willis and Rob vd Berg"},
      {"Dragonfly Room Reverb", "Fx|Reverb", "Michael Willis"},
      {"x42-comp - Dynamic Compressor Stereo", "Fx|Dynamics", "Robin Gareus"},  // maintainer as a resource
      {"x42-eq - Parametric Equalizer Mono", "Fx|EQ", "Robin Gareus"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(byName.count(c.name)) << c.name;
    const Json& entry = byName[c.name];
    EXPECT_EQ(entry["category"].str(), c.category) << c.name;
    EXPECT_EQ(entry["vendor"].str(), c.vendor) << c.name;
    EXPECT_EQ(entry["format"].str(), "LV2") << c.name;
    EXPECT_TRUE(entry["id"].str().starts_with("lv2:")) << c.name;
  }
  // Plugins without an audio input and output: MIDI filters, generators with no input.
  for (const auto& [name, entry] : byName) {
    EXPECT_EQ(name.find("MIDI"), std::string::npos) << entry.dump();
  }
}

TEST(Lv2Scan, SpecificationBundlesListNothing) {
  for (const char* bundle : {"/usr/lib/lv2/core.lv2", "/usr/lib/lv2/atom.lv2", "/usr/lib/lv2/ui.lv2"})
    EXPECT_EQ(listed(bundle).dump(), "[]") << bundle;
}

TEST(Lv2Scan, ListsOurTestBundle) {
  const Json entries = listed(std::string(LM_TEST_LV2_DIR) + "/lm-test.lv2");
  ASSERT_EQ(entries.array().size(), 3u) << entries.dump();
  // lilv orders a bundle's plugins by URI.
  EXPECT_EQ(entries.array()[0].dump(),
            "{\"category\":\"Fx|Dynamics\",\"format\":\"LV2\",\"id\":\"lv2:urn:lm-test:lv2:gain\","
            "\"name\":\"LM Test Gain\",\"tags\":[],\"vendor\":\"Lumetta Tests\",\"version\":\"\"}");
  EXPECT_EQ(entries.array()[1]["id"].str(), "lv2:urn:lm-test:lv2:in-place-broken");
  EXPECT_EQ(entries.array()[2]["id"].str(), "lv2:urn:lm-test:lv2:stateful");
  EXPECT_EQ(entries.array()[2]["category"].str(), "Fx|Tools");
}

// Bundles written in a temporary folder, one plugin each.
class Lv2Bundles : public ::testing::Test {
 protected:
  std::string bundle(const std::string& name, const std::string& classes, const std::string& ports,
                     const std::string& more = "") const {
    const std::string uri = "urn:lm-test:written:" + name;
    return writeLv2Bundle(folder, name, uri, lv2PluginTurtle(uri, name, classes, ports, more));
  }

  TempFolder temp;
  fs::path folder = temp.path();
};

TEST_F(Lv2Bundles, ListsEffectsWithAMainAudioInputAndOutput) {
  const std::string in = lv2AudioPort(0, true), out = lv2AudioPort(1, false);
  const std::string sideChain = lv2AudioPort(2, true, true);
  struct Case {
    const char* name;
    std::string classes;
    std::string ports;
    const char* category;  // null: not listed
  } cases[] = {
      {"MonoEq", "lv2:Plugin, lv2:ParaEQPlugin", in + ", " + out, "Fx|EQ"},
      {"Ducker", "lv2:CompressorPlugin", in + ", " + out + ", " + sideChain, "Fx|Dynamics"},
      {"Plain", "lv2:Plugin", in + ", " + out, "Fx"},
      {"SideChainOnly", "lv2:CompressorPlugin", lv2AudioPort(0, true, true) + ", " + out, nullptr},
      {"Meter", "lv2:AnalyserPlugin", in, nullptr},
      {"Synth", "lv2:InstrumentPlugin", lv2AudioPort(0, false), nullptr},
      {"Vocoder", "lv2:InstrumentPlugin", in + ", " + out, nullptr},  // an instrument, though it has both
  };
  for (const Case& c : cases) {
    const Json entries = listed(bundle(c.name, c.classes, c.ports));
    if (!c.category) {
      EXPECT_EQ(entries.dump(), "[]") << c.name;
      continue;
    }
    ASSERT_EQ(entries.array().size(), 1u) << c.name;
    EXPECT_EQ(entries.array()[0]["category"].str(), c.category) << c.name;
    EXPECT_EQ(entries.array()[0]["id"].str(), std::string("lv2:urn:lm-test:written:") + c.name);
  }
}

// The vendor is the maintainer's name (the plugin's, else its project's), else the project's
// name; the version "<minor>.<micro>".
TEST_F(Lv2Bundles, VendorAndVersionComeFromTheMetadata) {
  const std::string ports = lv2AudioPort(0, true) + ", " + lv2AudioPort(1, false);
  struct Case {
    const char* name;
    std::string more;
    const char* vendor;
    const char* version;
  } cases[] = {
      {"Maintained", "doap:maintainer [ foaf:name \"Mae\" ] ; lv2:minorVersion 4 ; lv2:microVersion 8 ;", "Mae",
       "4.8"},
      {"ProjectMaintained", "lv2:project [ doap:name \"Proj\" ; doap:maintainer [ foaf:name \"Pat\" ] ] ;", "Pat",
       ""},
      {"ProjectOnly", "lv2:project [ doap:name \"Proj\" ] ; lv2:minorVersion 2 ;", "Proj", "2.0"},
      {"Nobody", "", "", ""},
  };
  for (const Case& c : cases) {
    const Json entries = listed(bundle(c.name, "lv2:Plugin", ports, c.more));
    ASSERT_EQ(entries.array().size(), 1u) << c.name;
    EXPECT_EQ(entries.array()[0]["vendor"].str(), c.vendor) << c.name;
    EXPECT_EQ(entries.array()[0]["version"].str(), c.version) << c.name;
  }
}

// A bundle whose metadata does not parse is one failure naming the file, the line and the
// parser's reason; it stands (kListed, so the cache keeps it) until the file changes.
TEST_F(Lv2Bundles, MetadataThatDoesNotParseIsTheListingsError) {
  const std::string ports = lv2AudioPort(0, true) + ", " + lv2AudioPort(1, false);
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    const char* reason;  // after the file's path
  } cases[] = {
      {"a manifest cut short", "manifest.ttl", kLv2Prefixes + "<urn:x> a lv2:Plugin ;\n  rdfs:seeAlso",
       ":6:14: expected object"},
      {"a data file with an undefined prefix", "plugin.ttl", kLv2Prefixes + "<urn:x> a nope:Plugin .\n",
       ": failed to expand CURIE `nope:Plugin'"},
      {"a data file with a stray character", "plugin.ttl", kLv2Prefixes + "<urn:x> a lv2:Plugin ; } .\n",
       ":5:23: expected `.', not `}'"},
  };
  for (const Case& c : cases) {
    const std::string path = bundle("Broken", "lv2:Plugin", ports);
    std::ofstream(fs::path(path) / c.file) << c.text;
    ModuleListing listing;
    EXPECT_EQ(listLv2Bundle(path, listing), MetadataLook::kListed) << c.what;
    EXPECT_FALSE(listing.plugins.isArray()) << c.what;
    EXPECT_EQ(listing.error, path + "/" + c.file + c.reason) << c.what;
    fs::remove_all(path);
  }
}

// What cannot be looked into is unreadable (not kept by the cache: it may be readable next
// time); a file where a bundle belongs is a failure that stands.
TEST_F(Lv2Bundles, WhatIsNoReadableBundleIsAFailure) {
  const fs::path noManifest = folder / "Empty.lv2";
  fs::create_directory(noManifest);
  const fs::path fifo = folder / "Fifo.lv2";
  fs::create_directory(fifo);
  ASSERT_EQ(mkfifo((fifo / "manifest.ttl").c_str(), 0600), 0);
  const fs::path loop = folder / "Loop.lv2";
  fs::create_symlink("Loop.lv2", loop);
  const fs::path file = folder / "File.lv2";
  std::ofstream(file) << "not a folder";
  struct Case {
    fs::path bundle;
    MetadataLook look;
    std::string error;
  } cases[] = {
      {noManifest, MetadataLook::kUnreadable,
       "Could not open " + (noManifest / "manifest.ttl").string() + ": No such file or directory"},
      // Never waits for a writer.
      {fifo, MetadataLook::kUnreadable, (fifo / "manifest.ttl").string() + " is not a regular file"},
      {loop, MetadataLook::kUnreadable, "Too many levels of symbolic links"},
      {file, MetadataLook::kListed, "Not a bundle folder"},
  };
  for (const Case& c : cases) {
    ModuleListing listing;
    EXPECT_EQ(listLv2Bundle(c.bundle.string(), listing), c.look) << c.bundle;
    EXPECT_FALSE(listing.plugins.isArray()) << c.bundle;
    EXPECT_EQ(listing.error, c.error);
  }
}

TEST_F(Lv2Bundles, FoundInThePathsFoldersInNameOrder) {
  const fs::path other = folder / "other";
  fs::create_directories(other / "Nested" / "Deep.lv2");  // no deeper than the folders, as lilv
  for (const char* name : {"b.lv2", "a.lv2", "notes.txt", ".lv2"}) fs::create_directory(folder / name);
  fs::create_directory(other / "c.lv2");
  ScopedVariable lv2Path("LV2_PATH", folder.string() + ":" + other.string() + ":" + folder.string());
  EXPECT_EQ(lv2Bundles(), (std::vector<std::string>{(folder / "a.lv2").string(), (folder / "b.lv2").string(),
                                                    (other / "c.lv2").string()}));
}

// The stamp changes with any .ttl of the bundle, however deep, and with nothing else.
TEST_F(Lv2Bundles, StampFollowsTheMetadataFiles) {
  const fs::path path = bundle("Stamped", "lv2:Plugin", lv2AudioPort(0, true));
  fs::create_directory(path / "presets");
  std::ofstream(path / "presets" / "one.ttl") << kLv2Prefixes;
  const auto later = [](const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    bool changesStamp;
  } changes[] = {
      {"the binary", [&] { std::ofstream(path / "plugin.so") << "code"; }, false},
      {"a file beside", [&] { std::ofstream(path / "README") << "text"; }, false},
      {"the data file touched", [&] { later(path / "plugin.ttl"); }, true},
      {"the manifest grown", [&] { std::ofstream(path / "manifest.ttl", std::ios::app) << "\n"; }, true},
      {"a preset deeper down", [&] { later(path / "presets" / "one.ttl"); }, true},
      {"a metadata file added", [&] { std::ofstream(path / "ui.ttl") << kLv2Prefixes; }, true},
      {"a metadata file removed", [&] { fs::remove(path / "ui.ttl"); }, true},
  };
  for (const Change& change : changes) {
    const std::string before = lv2BundleStamp(path);
    change.make();
    EXPECT_EQ(lv2BundleStamp(path) != before, change.changesStamp) << change.what;
  }
}

}  // namespace
}  // namespace lm::test
