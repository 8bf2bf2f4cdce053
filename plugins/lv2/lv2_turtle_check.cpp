/*
 * Checks whether a Turtle file parses by reading it with serd into a throwaway sord model, and
 * keeps the first error that either library reports. checkTurtleFile opens the file with
 * openRegularFile and gives the sord world and the serd reader the same FirstError handle through
 * keepFirstError. It then reads the file, frees every parser object, and turns the kept message or
 * the read status into a TurtleCheck.
 */
#include "plugins/lv2/lv2_turtle_check.h"

#include <serd/serd.h>
#include <sord/sord.h>

#include <cstdarg>
#include <cstdio>

#include "core/regular_file.h"

namespace lm {
namespace {

// The error sink's handle: path begins each message, and text stays empty until the first error,
// which later errors leave as it is.
struct FirstError {
  std::string path;
  std::string text;
};

std::string statusText(SerdStatus status) { return reinterpret_cast<const char*>(serd_strerror(status)); }

// serd passes its arguments as a pointer to a va_list, and a va_list can be consumed only once, so
// it is copied twice: one vsnprintf pass measures and the other writes.
std::string formatted(const char* format, va_list* args) {
  va_list measure;
  va_copy(measure, *args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return "";
  // One extra byte for vsnprintf's terminating NUL, which the resize below drops.
  std::string text(size_t(length) + 1, '\0');
  va_list write;
  va_copy(write, *args);
  std::vsnprintf(text.data(), text.size(), format, write);
  va_end(write);
  text.resize(size_t(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// serd's and sord's error sink: keeps the first error, placed in the file where serd knows where.
SerdStatus keepFirstError(void* handle, const SerdError* error) {
  auto* first = static_cast<FirstError*>(handle);
  if (!first->text.empty()) return SERD_SUCCESS;
  std::string where = first->path;
  if (error->line > 0) where.append(":").append(std::to_string(error->line)).append(":").append(std::to_string(error->col));
  const std::string message = formatted(error->fmt, error->args);
  first->text = where + ": " + (message.empty() ? statusText(error->status) : message);
  return SERD_SUCCESS;
}

}  // namespace

TurtleCheck checkTurtleFile(const std::string& path, std::string& reason) {
  const int fd = openRegularFile(path, reason);
  if (fd < 0) return TurtleCheck::kUnreadable;
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    reason = "Could not read " + path;
    return TurtleCheck::kUnreadable;
  }

  FirstError first{path, ""};
  SerdNode base = serd_node_new_file_uri(reinterpret_cast<const uint8_t*>(path.c_str()), nullptr, nullptr, true);
  SordWorld* world = sord_world_new();
  sord_world_set_error_sink(world, keepFirstError, &first);
  SordModel* model = sord_new(world, SORD_SPO, false);
  SerdEnv* env = serd_env_new(&base);
  SerdReader* reader = sord_new_reader(model, env, SERD_TURTLE, nullptr);
  serd_reader_set_error_sink(reader, keepFirstError, &first);
  // The base node's text is the file URI, so relative IRIs resolve against the file the way lilv
  // resolves them.
  const SerdStatus status = serd_reader_read_file_handle(reader, file, base.buf);
  serd_reader_free(reader);
  serd_env_free(env);
  sord_free(model);
  sord_world_free(world);
  serd_node_free(&base);
  std::fclose(file);

  // A status up to SERD_FAILURE counts as no fault; a worse status that reached no sink still
  // yields a reason.
  if (first.text.empty() && status > SERD_FAILURE) first.text = path + ": " + statusText(status);
  if (first.text.empty()) return TurtleCheck::kParses;
  reason = first.text;
  return TurtleCheck::kBroken;
}

}  // namespace lm
