/*
 * Reads an LV2 plugin's port metadata through lilv into an Lv2PortSet, which the instance uses to
 * connect and route. Each port gets its kind from its direction and type classes. Control inputs
 * also get a range and default, and atom ports a buffer size. Audio ports that are not side-chains
 * are collected in index order as main inputs and outputs. Latency, free-wheeling and
 * in-place-broken come from plugin-level queries.
 */
#include "plugins/lv2/lv2_ports.h"

#include <algorithm>
#include <cmath>

namespace lm {
namespace {

// An atom port without a minimum size of its own gets this much: room for the events of a
// block at any common rate.
constexpr uint32_t kDefaultAtomCapacity = 8192;

Lv2PortKind kindOf(const LilvPlugin* plugin, const LilvPort* port, const Lv2Nodes& nodes) {
  bool input = lilv_port_is_a(plugin, port, nodes.inputPort);
  bool output = lilv_port_is_a(plugin, port, nodes.outputPort);
  // A port marked as both input and output, or as neither, becomes Other and gets a scratch buffer
  // instead of a guessed direction.
  if (input == output) return Lv2PortKind::Other;
  if (lilv_port_is_a(plugin, port, nodes.audioPort)) return input ? Lv2PortKind::AudioIn : Lv2PortKind::AudioOut;
  if (lilv_port_is_a(plugin, port, nodes.controlPort))
    return input ? Lv2PortKind::ControlIn : Lv2PortKind::ControlOut;
  if (lilv_port_is_a(plugin, port, nodes.cvPort)) return input ? Lv2PortKind::CvIn : Lv2PortKind::CvOut;
  if (lilv_port_is_a(plugin, port, nodes.atomPort)) return input ? Lv2PortKind::AtomIn : Lv2PortKind::AtomOut;
  return Lv2PortKind::Other;
}

float valueOr(const LilvNode* node, float fallback) {
  // Only integer or float literals count; a missing node or any other value falls back.
  if (node && (lilv_node_is_float(node) || lilv_node_is_int(node))) return lilv_node_as_float(node);
  return fallback;
}

}  // namespace

Lv2PortSet readLv2Ports(const LilvPlugin* plugin, const Lv2Nodes& nodes) {
  Lv2PortSet set;
  uint32_t count = lilv_plugin_get_num_ports(plugin);
  set.ports.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    Lv2Port& info = set.ports[i];
    info.index = i;
    info.kind = kindOf(plugin, port, nodes);
    // The symbol node belongs to the plugin, so its text is copied and the node is not freed.
    info.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    info.sideChain = lilv_port_has_property(plugin, port, nodes.isSideChain);
    if (info.kind == Lv2PortKind::ControlIn) {
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      // lilv returns new nodes, or null, for def, min and max; they are freed below.
      lilv_port_get_range(plugin, port, &def, &min, &max);
      info.minimum = valueOr(min, -INFINITY);
      info.maximum = valueOr(max, INFINITY);
      // With no default, the minimum is used if it is finite, else 0. For example, range [-1, 1]
      // with no default gives -1, and no range and no default gives 0.
      float value = valueOr(def, std::isfinite(info.minimum) ? info.minimum : 0.0f);
      // An inverted range (minimum above maximum) is left unclamped, since std::clamp needs its
      // low bound not above its high one.
      info.defaultValue = info.minimum <= info.maximum ? std::clamp(value, info.minimum, info.maximum) : value;
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    }
    if (info.kind == Lv2PortKind::AtomIn || info.kind == Lv2PortKind::AtomOut) {
      LilvNode* size = lilv_port_get(plugin, port, nodes.minimumSize);
      // A minimumSize below 8192, or one that is not an integer, is raised to 8192; a negative
      // size counts as 0.
      info.atomCapacity = std::max(kDefaultAtomCapacity, size && lilv_node_is_int(size)
                                                             ? uint32_t(std::max(0, lilv_node_as_int(size)))
                                                             : 0u);
      lilv_node_free(size);
    }
    if (info.kind == Lv2PortKind::AudioIn && !info.sideChain) set.mainInputs.push_back(i);
    if (info.kind == Lv2PortKind::AudioOut && !info.sideChain) set.outputs.push_back(i);
  }
  // The latency port is kept only if the plugin has one, its index is in range and it is a control
  // output, because readLatency reads its value from controls_.
  uint32_t latency = lilv_plugin_get_latency_port_index(plugin);
  if (lilv_plugin_has_latency(plugin) && latency < count && set.ports[latency].kind == Lv2PortKind::ControlOut)
    set.latencyPort = latency;
  // The free-wheeling designation is looked up among input ports.
  if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, nodes.inputPort, nodes.freeWheeling))
    set.freeWheelPort = lilv_port_get_index(plugin, port);
  set.inPlaceBroken = lilv_plugin_has_feature(plugin, nodes.inPlaceBroken);
  return set;
}

}  // namespace lm
