#pragma once
// The LV2 worker of one plugin instance: work the plugin schedules from its audio call runs on
// a thread of the instance's own, and the responses go back to the plugin on the audio thread
// after its next run, followed by end_run. Requests and responses pass through lock-free rings,
// so the audio side neither allocates nor waits. While the instance renders offline the work
// runs at once on the audio thread instead, so a render never depends on the worker's timing.

#include <lv2/worker/worker.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace lm {

// A single-producer, single-consumer ring of messages of up to a fixed size.
class Lv2MessageRing {
 public:
  explicit Lv2MessageRing(size_t capacity);
  // [producer] False when the message does not fit now.
  bool write(const void* data, uint32_t size);
  // [consumer] The size of the next message into `out` (at least capacity bytes); false when empty.
  bool read(std::vector<uint8_t>& out, uint32_t& size);

 private:
  size_t used() const;
  void copyIn(size_t at, const void* data, size_t size);
  void copyOut(size_t at, void* data, size_t size) const;

  std::vector<uint8_t> buffer_;
  std::atomic<size_t> head_{0};  // written, by the producer
  std::atomic<size_t> tail_{0};  // read, by the consumer
};

class Lv2Worker {
 public:
  Lv2Worker();
  ~Lv2Worker();  // stops the thread; pending work is dropped
  Lv2Worker(const Lv2Worker&) = delete;
  Lv2Worker& operator=(const Lv2Worker&) = delete;

  // [control thread, not running] The plugin's worker interface (null: it has none) and handle.
  void attach(const LV2_Worker_Interface* interface, LV2_Handle handle);
  // [control thread, not running] Offline: work runs at once on the thread that schedules it.
  void setImmediate(bool immediate) { immediate_ = immediate; }
  // The feature handed to instantiate.
  LV2_Worker_Schedule* schedule() { return &schedule_; }
  // [audio thread] After run: hands the plugin its responses, then calls end_run.
  void deliverResponses();

 private:
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
  void runThread();

  LV2_Worker_Schedule schedule_{this, scheduleWork};
  const LV2_Worker_Interface* interface_ = nullptr;
  LV2_Handle handle_ = nullptr;
  bool immediate_ = false;
  Lv2MessageRing requests_;
  Lv2MessageRing responses_;
  std::vector<uint8_t> requestBuffer_;   // the worker thread's
  std::vector<uint8_t> responseBuffer_;  // the audio thread's
  sem_t wake_;                           // posted for every request and for stopping
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace lm
