/*
 * Chooses the channel widths and formats to offer an Audio Unit's first input and output bus, then
 * tries them on the unit. planChannels turns the requested counts and layout names into an
 * AUChannelPlan: format lists when a layout is named, channel-count pairs otherwise.
 * negotiateFormats picks one of three searches by whether an output layout, only an input layout,
 * or neither is set. Each search sets an input format, then tries outputs against it, and stops at
 * the first pair the unit accepts. The accepted widths and orders go into AUBusSetup; a failure
 * gets a message naming what could not be done.
 */
#include "plugins/au/au_negotiation.h"

#include <algorithm>

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 32;

// For example, 0 becomes 1 and 40 becomes 32.
uint32_t clampChannels(uint32_t channels) { return std::clamp(channels, 1u, kMaxChannels); }

// The first output format the unit takes, trying formats[(first + j) % size] for each j.
const GroupFormat* acceptedOutput(AUUnit& unit, const std::vector<GroupFormat>& formats, size_t first) {
  for (size_t j = 0; j < formats.size(); ++j) {
    // For example, with three formats and first 1, the tries are 1, 2, then 0.
    const GroupFormat& candidate = formats[(first + j) % formats.size()];
    if (unit.setBusFormat(AUScope::Output, candidate.format)) return &candidate;
  }
  return nullptr;
}

// An output layout: every input format with every output-layout format.
bool negotiateOutputLayout(AUUnit& unit, const AUChannelPlan& plan, AUBusSetup& setup, std::string& error) {
  for (const GroupFormat& input : plan.inputFormats) {
    // An input format the unit rejects is skipped; the outputs are tried against the input format
    // just set.
    if (!unit.setBusFormat(AUScope::Input, input.format)) continue;
    if (const GroupFormat* output = acceptedOutput(unit, plan.outputFormats, 0)) {
      // The input order is kept only for a named input layout; an empty order means plain order.
      setup = {plan.inChannels, plan.outLayout->channelCount(), plan.inLayout ? input.order : std::vector<int>{},
               output->order};
      return true;
    }
  }
  std::string from = plan.inLayout ? plan.inLayout->label : std::to_string(plan.inChannels) + " channels";
  error = "This plugin cannot turn " + from + " into " + plan.outLayout->label;
  return false;
}

// An input layout only: each input format with the same list as outputs, starting at its own.
bool negotiateInputLayout(AUUnit& unit, const AUChannelPlan& plan, AUBusSetup& setup, std::string& error) {
  for (size_t i = 0; i < plan.inputFormats.size(); ++i) {
    const GroupFormat& input = plan.inputFormats[i];
    if (!unit.setBusFormat(AUScope::Input, input.format)) continue;
    // The outputs start at the input's own index, so the first output tried is the same format as
    // the input.
    if (const GroupFormat* output = acceptedOutput(unit, plan.inputFormats, i)) {
      setup = {plan.inChannels, plan.inChannels, input.order, output->order};
      return true;
    }
  }
  error = "This plugin has no " + plan.inLayout->label + " version";
  return false;
}

// No layout: the channel-count pairs, each with every format of its widths.
bool negotiatePairs(AUUnit& unit, const AUPlatform& platform, const AUChannelPlan& plan, AUBusSetup& setup,
                    std::string& error) {
  // The pairs are tried in plan order, each with every tag of its input width and then its output
  // width.
  for (auto [in, out] : plan.pairs) {
    for (const AUStreamFormat& input : formatsFor(plan.sampleRate, in)) {
      if (!unit.setBusFormat(AUScope::Input, input)) continue;
      for (const AUStreamFormat& output : formatsFor(plan.sampleRate, out)) {
        if (!unit.setBusFormat(AUScope::Output, output)) continue;
        // The output order comes from the format the unit reports back, not from the one offered.
        setup = {in, out, {}, wavOrder(platform, unit.busFormat(AUScope::Output))};
        return true;
      }
    }
  }
  const std::string channels = std::to_string(plan.inChannels);
  // The message is chosen by case: conversion, a stereo pair, a mono input, or any other width.
  if (plan.convert)
    error = "This plugin does not take " + channels + " microphone inputs";
  else if (plan.inChannels == 2)
    error = "This plugin has no stereo version, so it cannot run on a linked pair";
  else if (plan.inChannels == 1)
    error = "Plugin accepts neither mono nor stereo at this sample rate";
  else
    error = "This plugin cannot run on " + channels + " channels";
  return false;
}

}  // namespace

AUChannelPlan planChannels(const AUPlatform& platform, double sampleRate, uint32_t inChannels, uint32_t outChannels,
                           const std::string& inLayoutName, const std::string& outLayoutName) {
  AUChannelPlan plan;
  plan.sampleRate = sampleRate;
  plan.inChannels = clampChannels(inChannels);
  plan.outLayout = findGroupLayout(outLayoutName);
  const uint32_t wantedOut = plan.outLayout ? plan.outLayout->channelCount() : clampChannels(outChannels);
  // Conversion means a named output layout, or an output width that differs from the input's.
  plan.convert = plan.outLayout || wantedOut != plan.inChannels;
  if (plan.outLayout || wantedOut == plan.inChannels) {
    // An input layout is used only when its width equals the clamped input count, and only when
    // the output keeps that width or has a layout of its own.
    const GroupLayout* inLayout = findGroupLayout(inLayoutName);
    if (inLayout && inLayout->channelCount() == plan.inChannels) plan.inLayout = inLayout;
  }

  if (plan.inLayout) plan.inputFormats = formatsForLayout(platform, sampleRate, *plan.inLayout);
  if (plan.outLayout) {
    plan.outputFormats = formatsForLayout(platform, sampleRate, *plan.outLayout);
    // With only an output layout named, the input gets the plain formats of its width, each in
    // identity order.
    if (!plan.inLayout) {
      for (AUStreamFormat& format : formatsFor(sampleRate, plan.inChannels))
        plan.inputFormats.push_back({std::move(format), identityOrder(plan.inChannels)});
    }
  }

  // A named layout negotiates from its format lists, so no pairs are built.
  if (plan.inLayout || plan.outLayout) return plan;
  if (plan.convert) {
    // Duplicates are skipped. For example, 1 channel into 2 gives the pairs (1,2), (1,5), (1,4),
    // (1,6).
    for (uint32_t out : {wantedOut, 5u, 2u, 4u, 6u}) {
      std::pair<uint32_t, uint32_t> pair{plan.inChannels, out};
      if (std::find(plan.pairs.begin(), plan.pairs.end(), pair) == plan.pairs.end()) plan.pairs.push_back(pair);
    }
  } else if (plan.inChannels == 1) {
    // A mono input also tries stereo, which stereoFallback then reports.
    plan.pairs = {{1, 1}, {2, 2}};
  } else {
    plan.pairs = {{plan.inChannels, plan.inChannels}};
  }
  return plan;
}

bool negotiateFormats(AUUnit& unit, const AUPlatform& platform, const AUChannelPlan& plan, AUBusSetup& setup,
                      std::string& error) {
  // Negotiation needs at least one bus in each scope.
  if (unit.busCount(AUScope::Input) == 0 || unit.busCount(AUScope::Output) == 0) {
    error = "Not an effect (no audio input)";
    return false;
  }
  if (plan.outLayout) return negotiateOutputLayout(unit, plan, setup, error);
  if (plan.inLayout) return negotiateInputLayout(unit, plan, setup, error);
  return negotiatePairs(unit, platform, plan, setup, error);
}

}  // namespace lm
