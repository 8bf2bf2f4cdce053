// FxRegion on POSIX shared memory (shm_open, mmap) and a named semaphore.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fx_region.h"
#include "core/mapping_guard.h"

namespace lm {
namespace {

std::string systemError(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

std::string semaphoreName(const std::string& name) { return name + "s"; }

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
  PosixRegion(void* mapped, size_t size, int guard, std::string name, sem_t* sem, bool owner)
      : size_(size), guard_(guard), name_(std::move(name)), sem_(sem), owner_(owner) {
    header = static_cast<FxHeader*>(mapped);
  }
  ~PosixRegion() override {
    unmapGuarded(header, size_, guard_);
    sem_close(sem_);
    if (owner_) {
      shm_unlink(name_.c_str());
      sem_unlink(semaphoreName(name_).c_str());
    }
  }

  void post() override { sem_post(sem_); }
  void wait() override {
    while (sem_wait(sem_) != 0 && errno == EINTR) {
    }
  }
  bool broken() const override { return mappingBroken(guard_); }

 private:
  size_t size_;
  int guard_;
  std::string name_;
  sem_t* sem_;
  bool owner_;
};

}  // namespace

std::unique_ptr<FxRegion> FxRegion::create(const std::string& name, uint32_t channels, uint32_t frames,
                                           uint32_t slots, std::string& error) {
  const FxLayout layout = fxLayout(channels, frames, slots);
  const size_t size = layout.regionSize();
  if (channels == 0 || frames == 0 || slots == 0 || size == 0) {
    error = "shared region has the wrong layout";
    return nullptr;
  }
  // A producer that crashed may have left both behind.
  shm_unlink(name.c_str());
  sem_unlink(semaphoreName(name).c_str());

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
  sem_t* sem = sem_open(semaphoreName(name).c_str(), O_CREAT | O_EXCL, 0600, 0);
  if (sem == SEM_FAILED) {
    error = systemError("sem_open");
    unmapGuarded(mapped, size, guard);
    shm_unlink(name.c_str());
    return nullptr;
  }
  std::memset(mapped, 0, size);
  auto region = std::make_unique<PosixRegion>(mapped, size, guard, name, sem, true);
  region->header->magic = kFxMagic;
  region->header->version = kFxVersion;
  region->header->channels = channels;
  region->header->frames = frames;
  region->header->slots = slots;
  region->layout = layout;
  return region;
}

std::unique_ptr<FxRegion> FxRegion::open(const std::string& name, std::string& error) {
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
  sem_t* sem = sem_open(semaphoreName(name).c_str(), 0);
  if (sem == SEM_FAILED) {
    error = systemError("sem_open");
    unmapGuarded(mapped, size, guard);
    return nullptr;
  }
  auto region = std::make_unique<PosixRegion>(mapped, size, guard, name, sem, false);
  region->layout = layout;
  return region;
}

}  // namespace lm
