// Frame statistics, counted at each present: frame times, the rate over the
// last second, and AMBER_FPS's line once a second.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "amber/host.h"
#include "host_internal.h"

namespace amber::host {
namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  std::mutex lock;
  bool started = false;
  Clock::time_point last_present{};
  Clock::time_point second_start{};
  std::atomic<std::uint64_t> frames = 0;  // written under the lock, read without it
  long frames_this_second = 0;
  double fps = 0;
  bool fps_known = false;  // a whole second measured
  double last_ms = 0;
  std::array<float, kFrameHistory> history{};
  int history_count = 0;
  int history_next = 0;
};

Stats& stats() {
  static Stats* s = new Stats;
  return *s;
}

}  // namespace

void frame_presented() {
  Stats& s = stats();
  std::lock_guard guard(s.lock);
  const Clock::time_point now = Clock::now();
  ++s.frames;
  if (!s.started) {
    // The first frame's time is the time since the process began to draw; it
    // says nothing of the rate, so counting starts here.
    s.started = true;
    s.last_present = s.second_start = now;
    return;
  }
  s.last_ms = std::chrono::duration<double, std::milli>(now - s.last_present).count();
  s.last_present = now;
  s.history[std::size_t(s.history_next)] = float(s.last_ms);
  s.history_next = (s.history_next + 1) % kFrameHistory;
  if (s.history_count < kFrameHistory) ++s.history_count;
  ++s.frames_this_second;
  const double seconds = std::chrono::duration<double>(now - s.second_start).count();
  if (!s.fps_known) s.fps = s.frames_this_second / seconds;
  if (seconds >= 1.0) {
    s.fps = s.frames_this_second / seconds;
    s.fps_known = true;
    if (settings().fps) {
      std::fprintf(stderr, "amber: %.1f frames per second (%.3f ms per frame)\n", s.fps,
                   1000.0 * seconds / double(s.frames_this_second));
      std::fflush(stderr);
    }
    s.second_start = now;
    s.frames_this_second = 0;
  }
}

FrameStats frame_stats() {
  Stats& s = stats();
  std::lock_guard guard(s.lock);
  FrameStats out;
  out.frames = s.frames;
  out.fps = s.fps;
  out.last_ms = s.last_ms;
  out.history_ms.reserve(std::size_t(s.history_count));
  const int first = s.history_count < kFrameHistory ? 0 : s.history_next;
  for (int i = 0; i < s.history_count; ++i)
    out.history_ms.push_back(s.history[std::size_t((first + i) % kFrameHistory)]);
  return out;
}

std::uint64_t frame_count() { return stats().frames.load(std::memory_order_relaxed); }

}  // namespace amber::host
