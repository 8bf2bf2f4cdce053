#pragma once
// The factory a test module's GetPluginFactory returns: created once with the module's classes,
// then handed out with one more reference per call.

#include "public.sdk/source/main/pluginfactory.h"

namespace lmtest {

inline constexpr char kVendor[] = "Lumetta Tests";

inline Steinberg::IPluginFactory* moduleFactory(void (*registerClasses)()) {
  using Steinberg::gPluginFactory;
  if (gPluginFactory) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  static Steinberg::PFactoryInfo factoryInfo(kVendor, "", "", Steinberg::PFactoryInfo::kNoFlags);
  gPluginFactory = new Steinberg::CPluginFactory(factoryInfo);
  registerClasses();
  return gPluginFactory;
}

}  // namespace lmtest
