// Telling a VST 3 plugin the name of its track through the channel-context interface.
#include "plugins/vst3/vst3_instance.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at text[at], advancing at; malformed input yields U+FFFD, so a
// name the application sends with stray bytes still arrives readable.
char32_t nextCodePoint(const std::string& text, size_t& at) {
  auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
  } else {
    return kReplacement;
  }
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return kReplacement;
    code = code << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < kSmallest[extra] || code > 0x10FFFF || surrogate ? kReplacement : code;
}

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
