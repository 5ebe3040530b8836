// A few worker threads that split one draw between them.  The program stays
// single-threaded: run() returns only when every task has finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace amber::d3d9::core {

class ThreadPool {
 public:
  // threads <= 0: AMBER_THREADS, else the hardware's count.
  explicit ThreadPool(int threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls fn(worker, task) for every task in [0, count); worker < size().
  void run(int count, const std::function<void(int, int)>& fn);

  static int default_threads();

 private:
  void loop(int worker);
  void drain(int worker);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)>* job_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace amber::d3d9::core
