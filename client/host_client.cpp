/*
 * Spawns the server with one pipe on its input and one on its output, reading the output through a
 * FrameReader. Requests go out as frames with ids counted up from 1, and waitFor reads until the
 * matching id, queueing the event frames it passes. The exit status is cached once wait or running
 * reaps the child, so the destructor kills and reaps only a child not yet seen to end.
 */
#include "client/host_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/spawn.h"

namespace lm {
namespace {

// 1 MiB is asked for each pipe; pipeBytes reports what the system granted.
constexpr int kWantedPipeBytes = 1 << 20;

}  // namespace

std::unique_ptr<HostClient> HostClient::start(const HostOptions& options, std::string& error) {
  // A child that dies must show up as a failed write here, not kill the caller.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // Roomier pipes let more audio be in flight (best effort: the system may refuse).
  for (int fd : {in[1], out[0]}) fcntl(fd, F_SETPIPE_SZ, kWantedPipeBytes);
  int errFd = STDERR_FILENO;
  if (!options.stderrPath.empty()) {
    // Append lets several children share one log; otherwise the file starts empty.
    const int mode = options.stderrAppend ? O_APPEND : O_TRUNC;
    errFd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
    if (errFd < 0) {
      error = "cannot open " + options.stderrPath + ": " + std::strerror(errno);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      return nullptr;
    }
  }

  std::vector<std::string> argv{options.binary};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  pid_t pid = spawnChild({argv, options.environment, in[0], out[1], errFd}, error);
  // The parent's copies of the child's ends are closed whether or not the spawn worked, so the
  // child's exit reads as end of output here.
  close(in[0]);
  close(out[1]);
  if (errFd != STDERR_FILENO) close(errFd);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return nullptr;
  }
  std::unique_ptr<HostClient> client(new HostClient);
  client->pid_ = pid;
  client->toChild_ = in[1];
  client->fromChild_ = out[0];
  client->reader_.emplace(out[0]);
  // The smaller of the two sizes; a failed query (-1) is clamped to 0.
  client->pipeBytes_ = size_t(std::max(0, std::min(fcntl(in[1], F_GETPIPE_SZ), fcntl(out[0], F_GETPIPE_SZ))));
  return client;
}

HostClient::~HostClient() {
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
  if (exitStatus_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool HostClient::sendFrame(uint8_t kind, uint32_t id, const void* data, size_t size) {
  return tryWriteFrame(toChild_, kind, id, data, size);
}

uint32_t HostClient::send(const Json& request) {
  uint32_t id = nextId();
  std::string text = request.dump();
  // The write result is ignored: a child that no longer reads shows up later as a missing reply.
  sendFrame(kFrameJson, id, text.data(), text.size());
  return id;
}

uint32_t HostClient::sendAudio(uint32_t channels, uint32_t frames, double position, const float* samples) {
  uint32_t id = nextId();
  uint8_t blockHeader[kAudioBlockHeaderSize];
  writeAudioBlockHeader(blockHeader, AudioBlockHeader{channels, frames, position});
  tryWriteFrame(toChild_, kFrameAudio, id, blockHeader, sizeof blockHeader, samples,
                audioBlockSize(channels, frames) - kAudioBlockHeaderSize);
  return id;
}

bool HostClient::readNext(Frame& frame) { return reader_ && reader_->next(frame); }

std::string HostClient::readAll() {
  std::string text;
  if (reader_) {
    // Bytes the reader already pulled from the pipe come first, or they would be lost.
    std::vector<uint8_t> ahead = reader_->takeBuffered();
    text.assign(ahead.begin(), ahead.end());
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(fromChild_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buffer, size_t(n));
  return text;
}

bool HostClient::waitFor(uint32_t id, Frame& reply) {
  while (readNext(reply)) {
    if (reply.kind == kFrameEvent) {
      std::string err;
      events_.push_back(Json::parse(std::string(reply.payload.begin(), reply.payload.end()), err));
      continue;
    }
    if (reply.id == id) return true;
  }
  return false;
}

Json HostClient::request(const Json& request) {
  Frame reply;
  if (!waitFor(send(request), reply)) return Json{{"error", "no reply"}};
  std::string err;
  return Json::parse(std::string(reply.payload.begin(), reply.payload.end()), err);
}

void HostClient::closeOutput() {
  // With the reader gone, readNext returns false from here on.
  reader_.reset();
  if (fromChild_ >= 0) close(fromChild_);
  fromChild_ = -1;
}

int HostClient::wait() {
  if (exitStatus_ >= 0) return exitStatus_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal maps to 128 plus the signal number: SIGKILL (9) gives 137.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitStatus_;
}

bool HostClient::running() {
  if (exitStatus_ >= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int HostClient::closeAndWait() {
  if (toChild_ >= 0) {
    // Closing the child's input first lets it see end of input before the wait.
    close(toChild_);
    toChild_ = -1;
  }
  return wait();
}

}  // namespace lm
