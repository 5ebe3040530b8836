// For the stand-alone viewer built on the stand-ins: settings from the
// environment at start, and what happened printed at exit.
#include "fake_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Reporter {
  RECT client{};
  RECT outer{};
  Reporter() {
    fake::Reset();
    const char* fail = std::getenv("AMBER_TEST_FAIL_CHECK");
    if (fail && std::strcmp(fail, "declaration") == 0) fake::validateDeclaration = false;
    if (fail && std::strcmp(fail, "typesize") == 0) fake::typeSize = 12;
    // What the device does for AMBER_FRAMES, done here by the stand-in.
    const char* frames = std::getenv("AMBER_FRAMES");
    int limit = frames ? std::atoi(frames) : 0;
    fake::OnFrame() = [this, limit](int frame) {
      GetClientRect(g_hWnd, &client);
      GetWindowRect(g_hWnd, &outer);
      if (limit > 0 && frame == limit + 1) PostMessageA(g_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    };
  }
  ~Reporter() {
    std::printf("frames=%d presents=%d released=%d alive_at_release=%d client=%ldx%ld outer=%ld,%ld,%ldx%ld\n",
                fake::counts.framesStarted, fake::counts.presents, fake::counts.direct3dReleased,
                fake::counts.windowAliveAtRelease ? 1 : 0, static_cast<long>(client.right),
                static_cast<long>(client.bottom), static_cast<long>(outer.left), static_cast<long>(outer.top),
                static_cast<long>(outer.right - outer.left), static_cast<long>(outer.bottom - outer.top));
    std::fflush(stdout);
  }
} g_reporter;

}  // namespace
