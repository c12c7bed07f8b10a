// A fixed set of worker threads that run submitted tasks in the order they
// were submitted (each task on whichever worker is free). The container's
// writer and reader hand compression and decompression to it; everything a
// user sees stays on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnvault {

class WorkPool {
 public:
  // `threads` workers; 0 means one per processor the system reports. There
  // is always at least one. Throws std::system_error only when not even one
  // thread can be started; fewer than asked are started when the system
  // runs out.
  explicit WorkPool(unsigned threads);
  // Runs every task already submitted, then joins the workers.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues a task. A task must not throw: it reports its outcome through
  // the state it was given.
  void Submit(std::function<void()> task);

  std::size_t size() const { return workers_.size(); }

  // The number of workers WorkPool(threads) starts.
  static unsigned Resolve(unsigned threads);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tarnvault
