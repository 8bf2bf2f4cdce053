// Our LV2 test plugins (lm_test_lv2.ttl describes what each does), written against the LV2
// headers only, so the host meets them as it meets any LV2 plugin.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- urn:lm-test:lv2:gain

constexpr uint32_t kMaxDelay = 64;

// Gain plugin instance: port pointers set by gainConnect in the order of its switch, plus a ring
// of kMaxDelay + 1 past input frames per channel.
struct Gain {
  const float* in[2];
  const float* side;
  float* out[2];
  const float* gain;
  const float* clamped;
  const float* delay;
  float* latency;
  const float* freewheel;
  const LV2_Atom_Sequence* events;
  LV2_URID sequence;
  // kMaxDelay + 1 slots, so a delay of kMaxDelay still reads a frame not yet overwritten.
  float history[2][kMaxDelay + 1] = {};
  // Next ring slot to write, always below kMaxDelay + 1.
  uint32_t write = 0;
};

// Needs URID map to learn the atom Sequence URID that gainRun checks the events port against;
// without it instantiation returns null.
LV2_Handle gainInstantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
  if (!map) return nullptr;
  auto* gain = new Gain{};
  gain->sequence = map->map(map->handle, LV2_ATOM__Sequence);
  return gain;
}

// Ports 0 to 10 map to fields; any other port number is ignored.
void gainConnect(LV2_Handle handle, uint32_t port, void* data) {
  auto* g = static_cast<Gain*>(handle);
  switch (port) {
    case 0: g->in[0] = static_cast<const float*>(data); break;
    case 1: g->in[1] = static_cast<const float*>(data); break;
    case 2: g->side = static_cast<const float*>(data); break;
    case 3: g->out[0] = static_cast<float*>(data); break;
    case 4: g->out[1] = static_cast<float*>(data); break;
    case 5: g->gain = static_cast<const float*>(data); break;
    case 6: g->clamped = static_cast<const float*>(data); break;
    case 7: g->delay = static_cast<const float*>(data); break;
    case 8: g->latency = static_cast<float*>(data); break;
    case 9: g->freewheel = static_cast<const float*>(data); break;
    case 10: g->events = static_cast<const LV2_Atom_Sequence*>(data); break;
  }
}

void gainActivate(LV2_Handle handle) {
  auto* g = static_cast<Gain*>(handle);
  // Activation clears the delay history, so delayed output after it starts from silence.
  std::memset(g->history, 0, sizeof g->history);
  g->write = 0;
}

void gainRun(LV2_Handle handle, uint32_t frames) {
  auto* g = static_cast<Gain*>(handle);
  // The delay control is rounded and clamped to 0..kMaxDelay, e.g. 70.4 gives 64 and -3 gives 0.
  uint32_t delay = uint32_t(std::clamp(std::lround(*g->delay), 0L, long(kMaxDelay)));
  // Accepts the events port only when it is an atom Sequence with an empty body, that is, with no
  // events.
  bool eventsOk = g->events->atom.type == g->sequence && g->events->atom.size == sizeof(LV2_Atom_Sequence_Body);
  // Gain times the clamped control, negated while freewheeling. If the events check fails, scale
  // is 0 and the side input is dropped too, giving silence.
  float scale = eventsOk ? *g->gain * *g->clamped * (*g->freewheel > 0.5f ? -1.0f : 1.0f) : 0.0f;
  for (uint32_t n = 0; n < frames; ++n) {
    // The ring position delay frames back, e.g. write 10 with delay 3 gives (10 + 65 - 3) % 65 =
    // 7. With delay 0 it is the slot just written.
    uint32_t read = (g->write + kMaxDelay + 1 - delay) % (kMaxDelay + 1);
    float side = g->side[n];
    for (int c = 0; c < 2; ++c) {
      g->history[c][g->write] = g->in[c][n];  // read before writing: in place is fine
      // Both channels are delayed and scaled, then the mono side input is added undelayed.
      g->out[c][n] = g->history[c][read] * scale + (eventsOk ? side : 0.0f);
    }
    // Wraps after slot 64 back to 0.
    g->write = (g->write + 1) % (kMaxDelay + 1);
  }
  *g->latency = float(delay);
}

void gainCleanup(LV2_Handle handle) { delete static_cast<Gain*>(handle); }

// ---- urn:lm-test:lv2:in-place-broken

struct Doubler {
  const float* in;
  float* out;
};

// Needs no host features.
LV2_Handle doublerInstantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
  return new Doubler{};
}

void doublerConnect(LV2_Handle handle, uint32_t port, void* data) {
  auto* d = static_cast<Doubler*>(handle);
  if (port == 0) d->in = static_cast<const float*>(data);
  if (port == 1) d->out = static_cast<float*>(data);
}

void doublerRun(LV2_Handle handle, uint32_t frames) {
  auto* d = static_cast<Doubler*>(handle);
  // Clears out before accumulating. When the host connects in and out to the same buffer, this
  // first loop zeroes the input and the result is 0 instead of twice the input.
  for (uint32_t n = 0; n < frames; ++n) d->out[n] = 0;
  for (uint32_t n = 0; n < frames; ++n) d->out[n] += 2 * d->in[n];
}

void doublerCleanup(LV2_Handle handle) { delete static_cast<Doubler*>(handle); }

// ---- urn:lm-test:lv2:stateful

constexpr char kGainKey[] = "urn:lm-test:lv2:gain-property";
// State keys: the gain is stored by value, the offset only as the path of the file holding it.
constexpr char kOffsetFileKey[] = "urn:lm-test:lv2:offset-file";

// Passed by value from the worker to the audio side, hence a fixed-size path buffer rather than a
// string.
struct Settings {
  float gain;
  float offset;
  char path[1024];  // the offset's file
};

struct Stateful {
  const float* in;
  float* out;
  LV2_URID_Map* map;
  LV2_Worker_Schedule* schedule;
  LV2_State_Make_Path* makePath;
  // Plays back unchanged (gain 1, offset 0) until the worker's settings arrive or state is
  // restored.
  Settings current{1.0f, 0.0f, ""};
  Settings pending{};
  // requested means work was scheduled or state restored; responded means pending awaits
  // statefulEndRun.
  bool requested = false;
  bool responded = false;
};

LV2_Handle statefulInstantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* s = new Stateful{};
  // All three features are required. lv2_features_query returns the URI of the first one missing,
  // and the half-built instance is then deleted.
  const char* missing = lv2_features_query(features, LV2_URID__map, &s->map, true, LV2_WORKER__schedule,
                                           &s->schedule, true, LV2_STATE__makePath, &s->makePath, true, nullptr);
  if (missing) {
    delete s;
    return nullptr;
  }
  return s;
}

void statefulConnect(LV2_Handle handle, uint32_t port, void* data) {
  auto* s = static_cast<Stateful*>(handle);
  if (port == 0) s->in = static_cast<const float*>(data);
  if (port == 1) s->out = static_cast<float*>(data);
}

void statefulRun(LV2_Handle handle, uint32_t frames) {
  auto* s = static_cast<Stateful*>(handle);
  // Asks the worker once; if scheduling fails, requested stays false and the next run tries again.
  if (!s->requested) {
    static const char kRequest[] = "load";
    s->requested = s->schedule->schedule_work(s->schedule->handle, sizeof kRequest, kRequest) == LV2_WORKER_SUCCESS;
  }
  // Uses current, which changes only in end_run or restore, never within a run.
  for (uint32_t n = 0; n < frames; ++n) s->out[n] = s->in[n] * s->current.gain + s->current.offset;
}

void statefulCleanup(LV2_Handle handle) { delete static_cast<Stateful*>(handle); }

// Worker side: makes up gain 0.25 and offset 0.125, writes the offset to offset.txt under the
// host's state path, and responds with the whole Settings by value.
LV2_Worker_Status statefulWork(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                               LV2_Worker_Respond_Handle respondHandle, uint32_t, const void*) {
  auto* s = static_cast<Stateful*>(handle);
  Settings settings{0.25f, 0.125f, ""};
  char* path = s->makePath->path(s->makePath->handle, "offset.txt");
  // If the file cannot be opened, the path is still recorded; restore then reads no offset and
  // uses 0.
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%g\n", double(settings.offset));
    std::fclose(file);
  }
  std::snprintf(settings.path, sizeof settings.path, "%s", path);
  std::free(path);
  return respond(respondHandle, sizeof settings, &settings);
}

LV2_Worker_Status statefulWorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
  auto* s = static_cast<Stateful*>(handle);
  // Anything but a whole Settings is refused.
  if (size != sizeof(Settings)) return LV2_WORKER_ERR_UNKNOWN;
  // Copied into pending rather than current, so run sees it only after end_run.
  std::memcpy(&s->pending, data, sizeof(Settings));
  s->responded = true;
  return LV2_WORKER_SUCCESS;
}

// The response takes effect here, so a host that never calls end_run never hears it.
LV2_Worker_Status statefulEndRun(LV2_Handle handle) {
  auto* s = static_cast<Stateful*>(handle);
  // After the first worker round trip, for example, the next run outputs in * 0.25 + 0.125.
  if (s->responded) s->current = s->pending;
  s->responded = false;
  return LV2_WORKER_SUCCESS;
}

LV2_State_Status statefulSave(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const* features) {
  auto* s = static_cast<Stateful*>(handle);
  auto* mapPath = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
  auto* freePath = static_cast<LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
  // The gain is stored as a POD atom Float, marked portable.
  LV2_URID floatType = s->map->map(s->map->handle, LV2_ATOM__Float);
  store(state, s->map->map(s->map->handle, kGainKey), &s->current.gain, sizeof(float), floatType,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  // The offset file is saved only when a path exists and the host maps paths. It goes in as an
  // abstract path, its size counting the terminator.
  if (s->current.path[0] && mapPath) {
    char* abstract = mapPath->abstract_path(mapPath->handle, s->current.path);
    store(state, s->map->map(s->map->handle, kOffsetFileKey), abstract, std::strlen(abstract) + 1,
          s->map->map(s->map->handle, LV2_ATOM__Path), LV2_STATE_IS_POD);
    // Freed through the host's free_path when offered, otherwise with free.
    if (freePath) freePath->free_path(freePath->handle, abstract);
    else std::free(abstract);
  }
  return LV2_STATE_SUCCESS;
}

LV2_State_Status statefulRestore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                 uint32_t, const LV2_Feature* const* features) {
  auto* s = static_cast<Stateful*>(handle);
  auto* mapPath = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* gain = retrieve(state, s->map->map(s->map->handle, kGainKey), &size, &type, &flags);
  // A state without a float-sized gain is refused and the instance is left as it was.
  if (!gain || size != sizeof(float)) return LV2_STATE_ERR_NO_PROPERTY;
  Settings settings{*static_cast<const float*>(gain), 0.0f, ""};
  const void* path = retrieve(state, s->map->map(s->map->handle, kOffsetFileKey), &size, &type, &flags);
  // Without a stored path or mapPath the offset stays 0; an unreadable or unparsable file also
  // gives 0.
  if (path && mapPath) {
    char* absolute = mapPath->absolute_path(mapPath->handle, static_cast<const char*>(path));
    std::snprintf(settings.path, sizeof settings.path, "%s", absolute);
    std::free(absolute);
    if (FILE* file = std::fopen(settings.path, "r")) {
      if (std::fscanf(file, "%f", &settings.offset) != 1) settings.offset = 0;
      std::fclose(file);
    }
  }
  s->current = settings;
  s->requested = true;  // restored: nothing to ask the worker for
  return LV2_STATE_SUCCESS;
}

const void* statefulExtensionData(const char* uri) {
  // Static, so the returned pointers stay valid for the module's lifetime.
  static const LV2_Worker_Interface worker{statefulWork, statefulWorkResponse, statefulEndRun};
  static const LV2_State_Interface state{statefulSave, statefulRestore};
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

// Used by the gain and doubler plugins, which offer no extensions.
const void* noExtensionData(const char*) { return nullptr; }
// The deactivate of all three plugins and the activate of the doubler and stateful ones.
void nothing(LV2_Handle) {}

// Array order fixes each plugin's index: gain 0, in-place-broken 1, stateful 2.
const LV2_Descriptor kDescriptors[] = {
    {"urn:lm-test:lv2:gain", gainInstantiate, gainConnect, gainActivate, gainRun, nothing, gainCleanup,
     noExtensionData},
    {"urn:lm-test:lv2:in-place-broken", doublerInstantiate, doublerConnect, nothing, doublerRun, nothing,
     doublerCleanup, noExtensionData},
    {"urn:lm-test:lv2:stateful", statefulInstantiate, statefulConnect, nothing, statefulRun, nothing,
     statefulCleanup, statefulExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // An index past the last descriptor returns null, which ends the host's enumeration.
  return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
