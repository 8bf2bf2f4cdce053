// A module that exists only to be scanned: its factory lists classes but creates nothing.
// LM_PROBE_ON_LOAD chooses what happens while the module loads (kLoads, kCrashes, kHangs;
// kForks: it starts a process of its own that lives on, holding the module's output and error
// streams, and then loads; kFloods: it prints 512 MiB and a last line, then exits with status
// 3); LM_PROBE_ARA adds an ARA main factory class and an ARA-only instrument. Every load is
// counted first: when LM_PROBE_LOAD_LOG names a file, the module appends its library's path
// and a line feed to it (one write, so loads at once do not mix their lines).

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/main/moduleinit.h"
#include "public.sdk/source/main/pluginfactory.h"

namespace {

enum LoadBehaviour { kLoads, kCrashes, kHangs, kForks, kFloods };

void flood() {
  char line[4096];
  std::memset(line, 'x', sizeof line);
  line[sizeof line - 1] = '\n';
  for (int i = 0; i < (512 << 20) / int(sizeof line); ++i)
    if (write(STDOUT_FILENO, line, sizeof line) < 0) break;
  std::fputs("the flood ends here\n", stdout);
  std::fflush(stdout);
  _exit(3);
}

void logLoad() {
  const char* log = std::getenv("LM_PROBE_LOAD_LOG");
  Dl_info self;
  if (!log || !dladdr(reinterpret_cast<void*>(&logLoad), &self) || !self.dli_fname) return;
  const std::string line = std::string(self.dli_fname) + "\n";
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) std::perror("LM_PROBE_LOAD_LOG");
  close(fd);
}

// Runs inside ModuleEntry, before the host has seen the factory.
Steinberg::ModuleInitializer onLoad([] {
  logLoad();
  if (LM_PROBE_ON_LOAD == kCrashes) std::raise(SIGSEGV);
  while (LM_PROBE_ON_LOAD == kHangs) pause();
  if (LM_PROBE_ON_LOAD == kForks && fork() == 0)
    for (;;) pause();
  if (LM_PROBE_ON_LOAD == kFloods) flood();
});

Steinberg::FUnknown* createNothing(void*) { return nullptr; }

}  // namespace

// The classes carry no vendor of their own, so the scan reports the factory's.
BEGIN_FACTORY_DEF("LM Scan Probes", "https://example.invalid", "mailto:probes@example.invalid")
DEF_CLASS2(INLINE_UID(0x5CA40001, 0x0A0B0C0D, 0x10203040, 0xA1B2C3D4), PClassInfo::kManyInstances,
           kVstAudioEffectClass, "Probe Delay", Vst::kDistributable, "Fx|Delay", "1.2.3", kVstVersionString,
           createNothing)
DEF_CLASS2(INLINE_UID(0x5CA40002, 0x0A0B0C0D, 0x10203040, 0xA1B2C3D4), PClassInfo::kManyInstances,
           kVstAudioEffectClass, "Probe Synth", Vst::kDistributable, "Instrument|Synth", "1.2.3",
           kVstVersionString, createNothing)
#if LM_PROBE_ARA
DEF_CLASS2(INLINE_UID(0x5CA40003, 0x0A0B0C0D, 0x10203040, 0xA1B2C3D4), PClassInfo::kManyInstances,
           "ARA Main Factory Class", "Probe ARA Factory", 0, "", "1.2.3", kVstVersionString, createNothing)
DEF_CLASS2(INLINE_UID(0x5CA40004, 0x0A0B0C0D, 0x10203040, 0xA1B2C3D4), PClassInfo::kManyInstances,
           kVstAudioEffectClass, "Probe ARA Only", Vst::kDistributable, "Instrument|OnlyARA", "1.2.3",
           kVstVersionString, createNothing)
#endif
END_FACTORY
