// FxRegion on POSIX shared memory (shm_open, mmap) and named semaphores.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/fx_region.h"
#include "core/mapping_guard.h"

namespace lm {
namespace {

std::string systemError(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

std::string semaphoreName(const std::string& name) { return name + "s"; }
std::string replyName(const std::string& name) { return name + "r"; }

// Opens a semaphore of the region; with `create` a fresh one at 0, replacing nothing (the
// caller removed leftovers). Null with error set on failure.
sem_t* openSemaphore(const std::string& name, bool create, std::string& error) {
  sem_t* sem = create ? sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0) : sem_open(name.c_str(), 0);
  if (sem == SEM_FAILED) {
    error = systemError("sem_open");
    return nullptr;
  }
  return sem;
}

// Maps `size` bytes of fd shared for reading and writing, guarded from the first byte on: the
// other process may cut the region short at any moment, even before anything is read. Null
// with error set on failure.
void* mapGuarded(int fd, size_t size, int& guard, std::string& error) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    error = systemError("mmap");
    return nullptr;
  }
  guard = guardMapping(mapped, size);
  if (guard < 0) {
    munmap(mapped, size);
    error = "too many shared regions";
    return nullptr;
  }
  return mapped;
}

void unmapGuarded(void* mapped, size_t size, int guard) {
  unguardMapping(guard);
  munmap(mapped, size);
}

class PosixRegion final : public FxRegion {
 public:
  // `reply` is null for the FX link's region.
  PosixRegion(void* mapped, size_t size, int guard, std::string name, sem_t* sem, sem_t* reply, bool owner)
      : size_(size), guard_(guard), name_(std::move(name)), sem_(sem), reply_(reply), owner_(owner) {
    header = static_cast<FxHeader*>(mapped);
  }
  ~PosixRegion() override {
    unmapGuarded(header, size_, guard_);
    sem_close(sem_);
    if (reply_) sem_close(reply_);
    if (owner_) {
      shm_unlink(name_.c_str());
      sem_unlink(semaphoreName(name_).c_str());
      if (reply_) sem_unlink(replyName(name_).c_str());
    }
  }

  void post() override { sem_post(sem_); }
  void wait() override {
    while (sem_wait(sem_) != 0 && errno == EINTR) {
    }
  }
  bool broken() const override { return mappingBroken(guard_); }
  void postReply() override {
    if (reply_) sem_post(reply_);
  }
  bool waitReply(int timeoutMs) override {
    if (!reply_) return false;
    if (sem_trywait(reply_) == 0) return true;  // the usual case while blocks stream: no clock read
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += long(timeoutMs % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000;
    }
    int result;
    while ((result = sem_timedwait(reply_, &until)) != 0 && errno == EINTR) {
    }
    return result == 0;
  }

 private:
  size_t size_;
  int guard_;
  std::string name_;
  sem_t* sem_;
  sem_t* reply_;
  bool owner_;
};

}  // namespace

std::unique_ptr<FxRegion> FxRegion::create(const std::string& name, uint32_t channels, uint32_t frames,
                                           uint32_t slots, std::string& error, RegionKind kind) {
  const FxLayout layout = fxLayout(channels, frames, slots);
  const size_t size = layout.regionSize();
  if (channels == 0 || frames == 0 || slots == 0 || size == 0) {
    error = "shared region has the wrong layout";
    return nullptr;
  }
  // A producer that crashed may have left them behind.
  shm_unlink(name.c_str());
  sem_unlink(semaphoreName(name).c_str());
  sem_unlink(replyName(name).c_str());

  int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) {
    error = systemError("shm_open");
    return nullptr;
  }
  if (ftruncate(fd, off_t(size)) != 0) {
    error = systemError("ftruncate");
    close(fd);
    shm_unlink(name.c_str());
    return nullptr;
  }
  int guard = -1;
  void* mapped = mapGuarded(fd, size, guard, error);
  close(fd);
  if (!mapped) {
    shm_unlink(name.c_str());
    return nullptr;
  }
  sem_t* sem = openSemaphore(semaphoreName(name), true, error);
  sem_t* reply = nullptr;
  if (sem && kind == RegionKind::kRender && !(reply = openSemaphore(replyName(name), true, error))) {
    sem_close(sem);
    sem_unlink(semaphoreName(name).c_str());
    sem = nullptr;
  }
  if (!sem) {
    unmapGuarded(mapped, size, guard);
    shm_unlink(name.c_str());
    return nullptr;
  }
  // A new object (O_EXCL) sized by ftruncate reads as zeros already: writing them would only
  // fault in every page before the blocks do.
  auto region = std::make_unique<PosixRegion>(mapped, size, guard, name, sem, reply, true);
  region->header->magic = kFxMagic;
  region->header->version = kFxVersion;
  region->header->channels = channels;
  region->header->frames = frames;
  region->header->slots = slots;
  region->layout = layout;
  return region;
}

std::unique_ptr<FxRegion> FxRegion::open(const std::string& name, std::string& error, RegionKind kind) {
  int fd = shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) {
    error = systemError("shm_open");
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < off_t(kFxHeaderSize)) {
    close(fd);
    error = "shared region too small";
    return nullptr;
  }
  const size_t size = size_t(info.st_size);
  int guard = -1;
  void* mapped = mapGuarded(fd, size, guard, error);
  close(fd);
  if (!mapped) return nullptr;
  // The geometry is read once and checked against what is really mapped; from here on the
  // region is used only through this copy.
  FxLayout layout;
  if (!fxCheckedLayout(*static_cast<const FxHeader*>(mapped), size, layout)) {
    unmapGuarded(mapped, size, guard);
    error = "shared region has the wrong layout";
    return nullptr;
  }
  sem_t* sem = openSemaphore(semaphoreName(name), false, error);
  sem_t* reply = nullptr;
  if (sem && kind == RegionKind::kRender && !(reply = openSemaphore(replyName(name), false, error))) {
    sem_close(sem);
    sem = nullptr;
  }
  if (!sem) {
    unmapGuarded(mapped, size, guard);
    return nullptr;
  }
  auto region = std::make_unique<PosixRegion>(mapped, size, guard, name, sem, reply, false);
  region->layout = layout;
  return region;
}

}  // namespace lm
