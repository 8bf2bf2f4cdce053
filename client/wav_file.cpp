#include "client/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "client/output_path.h"
#include "core/byte_order.h"
#include "core/file_replace.h"

namespace lm {
namespace {

struct OutputFormat {
  const char* extension;
  int format;
};

// Float wherever the container holds it; FLAC holds integers only, Ogg its own coding.
constexpr OutputFormat kOutputFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

std::string extensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const OutputFormat* formatFor(const std::string& path) {
  const std::string extension = extensionOf(path);
  for (const OutputFormat& format : kOutputFormats)
    if (extension == format.extension) return &format;
  return nullptr;
}

// libsndfile's messages end in a full stop; ours do not.
std::string sndfileReason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

// libsndfile ends a float WAV's fmt chunk before its cbSize field, which every format but PCM
// must have (sox warns about each such file, in its extensible form too): the field, zero, is
// added after the fact, the chunk and the RIFF sizes grown to match.
bool addFormatExtensionSize(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kFmtSize = 16, kBody = 20;  // "RIFF" size "WAVE" "fmt " size, then the body
  auto at = [&bytes](size_t offset) { return reinterpret_cast<uint8_t*>(&bytes[offset]); };
  if (bytes.size() < kBody + kFmtSize || bytes.compare(12, 4, "fmt ") || loadLE32(at(16)) != kFmtSize)
    return true;  // not the layout this mends
  bytes.insert(kBody + kFmtSize, 2, '\0');
  storeLE32(at(16), kFmtSize + 2);
  storeLE32(at(4), loadLE32(at(4)) + 2);
  return replaceFile(path, bytes, error);
}

bool unknownFormat(const std::string& path, std::string& error) {
  error = "cannot tell the format of " + path + " from its name: use one of " + writableExtensions();
  return false;
}

}  // namespace

std::string writableExtensions() {
  std::string list;
  for (const OutputFormat& format : kOutputFormats)
    list += (list.empty() ? "." : ", .") + std::string(format.extension);
  return list;
}

bool canWriteAudio(const std::string& path, uint32_t channels, uint32_t sampleRate, std::string& error) {
  const OutputFormat* format = formatFor(path);
  if (!format) return unknownFormat(path, error);
  if (channels > 0 && sampleRate > 0) {
    SF_INFO info{};
    info.channels = int(channels);
    info.samplerate = int(sampleRate);
    info.format = format->format;
    if (!sf_format_check(&info)) {
      error = "cannot write " + std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz as ." +
              format->extension;
      return false;
    }
  }
  return canOpenForWriting(path, error);
}

bool readWav(const std::string& path, WavData& wav, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = "cannot read " + path + ": " + sndfileReason(nullptr);
    return false;
  }
  wav = WavData{uint32_t(info.channels), uint32_t(info.samplerate), {}};
  wav.samples.resize(size_t(info.frames) * size_t(info.channels));
  const sf_count_t read = sf_readf_float(file, wav.samples.data(), info.frames);
  wav.samples.resize(size_t(std::max<sf_count_t>(read, 0)) * size_t(info.channels));
  sf_close(file);
  return true;
}

bool writeWav(const std::string& path, const WavData& wav, std::string& error) {
  const OutputFormat* format = formatFor(path);
  if (!format) return unknownFormat(path, error);
  SF_INFO info{};
  info.channels = int(wav.channels);
  info.samplerate = int(wav.sampleRate);
  info.format = format->format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write " + path + ": " + sndfileReason(nullptr);
    return false;
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // integer formats clip rather than wrap
  // The PEAK chunk carries the time of writing: without it the same render gives the same file.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const sf_count_t frames = sf_count_t(wav.frames());
  const bool written = sf_writef_float(file, wav.samples.data(), frames) == frames;
  if (!written) error = "cannot write " + path + ": " + sndfileReason(file);
  if (sf_close(file) != 0 && written) {
    error = "cannot write " + path + ": " + sndfileReason(nullptr);
    return false;
  }
  return written && (format->format != (SF_FORMAT_WAV | SF_FORMAT_FLOAT) || addFormatExtensionSize(path, error));
}

}  // namespace lm
