/*
 * Passes LV2 worker messages through two single-producer, single-consumer byte rings: requests
 * from the plugin's run to a worker thread, and responses back to the audio side. Each message is
 * stored as a uint32_t length followed by its bytes. head_ and tail_ are running byte counts,
 * which copyIn and copyOut reduce modulo the capacity. The constructor starts the thread. attach
 * must supply the plugin's interface before scheduleWork does anything, and deliverResponses hands
 * queued responses and end_run to the plugin.
 */
#include "plugins/lv2/lv2_worker.h"

#include <cstring>

namespace lm {
namespace {

// Room for the requests or responses of several blocks; a plugin's messages are small (a
// command, a pointer), and one that does not fit is refused with LV2_WORKER_ERR_NO_SPACE.
constexpr size_t kRingBytes = 1 << 16;

}  // namespace

Lv2MessageRing::Lv2MessageRing(size_t capacity) : buffer_(capacity) {}

// The bytes written but not yet read; with capacity 16, a head of 40 and a tail of 30 leave 10 in
// use.
size_t Lv2MessageRing::used() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

void Lv2MessageRing::copyIn(size_t at, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Copying byte by byte with a modulo lets a message straddle the buffer's end: with capacity 16,
  // at 14 and size 4 fill indices 14, 15, 0 and 1.
  for (size_t i = 0; i < size; ++i) buffer_[(at + i) % buffer_.size()] = bytes[i];
}

void Lv2MessageRing::copyOut(size_t at, void* data, size_t size) const {
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = buffer_[(at + i) % buffer_.size()];
}

bool Lv2MessageRing::write(const void* data, uint32_t size) {
  // Room is needed for the length header too: with 8 bytes free, a 4-byte message fits (4 + 4) but
  // a 5-byte one does not.
  if (buffer_.size() - used() < sizeof size + size) return false;
  size_t head = head_.load(std::memory_order_relaxed);
  copyIn(head, &size, sizeof size);
  copyIn(head + sizeof size, data, size);
  // The release store comes after both copies, so a reader that sees the new head through used()
  // also sees the bytes.
  head_.store(head + sizeof size + size, std::memory_order_release);
  return true;
}

bool Lv2MessageRing::read(std::vector<uint8_t>& out, uint32_t& size) {
  // A header being present means the whole message is present, since write publishes the header
  // and the payload with a single store.
  if (used() < sizeof size) return false;
  size_t tail = tail_.load(std::memory_order_relaxed);
  copyOut(tail, &size, sizeof size);
  copyOut(tail + sizeof size, out.data(), size);
  tail_.store(tail + sizeof size + size, std::memory_order_release);
  return true;
}

// The scratch buffers are as large as a ring, so any message that fit in a ring fits when read
// out.
Lv2Worker::Lv2Worker()
    : requests_(kRingBytes), responses_(kRingBytes), requestBuffer_(kRingBytes), responseBuffer_(kRingBytes) {
  sem_init(&wake_, 0, 0);
  thread_ = std::thread([this] { runThread(); });
}

Lv2Worker::~Lv2Worker() {
  // stopping_ is set before the post, so the woken thread returns at once without working through
  // queued requests.
  stopping_ = true;
  sem_post(&wake_);
  thread_.join();
  sem_destroy(&wake_);
}

void Lv2Worker::attach(const LV2_Worker_Interface* interface, LV2_Handle handle) {
  interface_ = interface;
  handle_ = handle;
}

LV2_Worker_Status Lv2Worker::scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
  auto* worker = static_cast<Lv2Worker*>(handle);
  if (!worker->interface_) return LV2_WORKER_ERR_UNKNOWN;
  // In immediate mode the work runs on the caller's thread, while its responses still go through
  // the response ring.
  if (worker->immediate_) return worker->interface_->work(worker->handle_, respond, worker, size, data);
  if (!worker->requests_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
  sem_post(&worker->wake_);  // async-signal-safe: never blocks
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Worker::respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
  auto* worker = static_cast<Lv2Worker*>(handle);
  return worker->responses_.write(data, size) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

void Lv2Worker::runThread() {
  for (;;) {
    // A nonzero return means the wait was interrupted before a post arrived, so it is retried.
    while (sem_wait(&wake_) != 0) {
    }
    if (stopping_) return;
    uint32_t size = 0;
    // One wake drains every queued request, so later posts may find the ring empty, and the loop
    // then simply waits again.
    while (requests_.read(requestBuffer_, size))
      if (interface_) interface_->work(handle_, respond, this, size, requestBuffer_.data());
  }
}

void Lv2Worker::deliverResponses() {
  if (!interface_) return;
  uint32_t size = 0;
  while (responses_.read(responseBuffer_, size))
    if (interface_->work_response) interface_->work_response(handle_, size, responseBuffer_.data());
  // end_run is called on each delivery, even when no response arrived.
  if (interface_->end_run) interface_->end_run(handle_);
}

}  // namespace lm
