#pragma once
// What a host must know of an LV2 plugin's ports to connect every one of them, read from its
// metadata once when an instance is created.

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/lv2/lv2_world.h"

namespace lm {

enum class Lv2PortKind { AudioIn, AudioOut, ControlIn, ControlOut, CvIn, CvOut, AtomIn, AtomOut, Other };

struct Lv2Port {
  uint32_t index = 0;
  Lv2PortKind kind = Lv2PortKind::Other;
  std::string symbol;
  bool sideChain = false;      // an audio input the plugin marks as a side-chain
  float defaultValue = 0;      // control inputs: the default, clamped to the range
  float minimum = 0;
  float maximum = 0;
  uint32_t atomCapacity = 0;   // atom ports: bytes of the buffer the port gets
};

struct Lv2PortSet {
  std::vector<Lv2Port> ports;              // by index
  std::vector<uint32_t> mainInputs;        // audio inputs that are not side-chains, in order
  std::vector<uint32_t> outputs;           // audio outputs, in order
  int64_t latencyPort = -1;                // the control output that reports latency
  int64_t freeWheelPort = -1;              // the control input set while rendering offline
  bool inPlaceBroken = false;
};

// [any thread, inside withLv2World] The ports of `plugin`.
Lv2PortSet readLv2Ports(const LilvPlugin* plugin, const Lv2Nodes& nodes);

}  // namespace lm
