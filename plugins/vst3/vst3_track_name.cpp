// Telling a VST 3 plugin the name of its track through the channel-context interface.
#include "core/utf8.h"
#include "plugins/vst3/vst3_instance.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Malformed UTF-8 becomes U+FFFD, so a name the application sends with stray bytes still
// arrives readable.
std::u16string utf16FromUtf8(const std::string& text) {
  std::u16string result;
  for (size_t at = 0; at < text.size();) {
    char32_t code = nextCodePoint(text, at);
    if (code < 0x10000) {
      result += char16_t(code);
    } else {
      code -= 0x10000;
      result += char16_t(0xD800 + (code >> 10));
      result += char16_t(0xDC00 + (code & 0x3FF));
    }
  }
  return result;
}

}  // namespace

void Vst3Instance::setTrackName(const std::string& name) {
  runOnUi([&] {
    auto listener = U::cast<ChannelContext::IInfoListener>(controller_);
    if (!listener) listener = U::cast<ChannelContext::IInfoListener>(component_);
    if (!listener) return;
    std::u16string utf16 = utf16FromUtf8(name);
    IPtr<IAttributeList> list = HostAttributeList::make();
    list->setString(ChannelContext::kChannelNameKey, reinterpret_cast<const TChar*>(utf16.c_str()));
    list->setInt(ChannelContext::kChannelNameLengthKey, int64(utf16.size()));
    listener->setChannelContextInfos(list);
  });
}

}  // namespace lm
