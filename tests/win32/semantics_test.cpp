// The Win32 layer's semantics on SDL's offscreen driver: classes, windows,
// the message queue, the default procedure, SDL events and GDI blits.
#include <windows.h>

#include "amber/host.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "state.h"

namespace {

struct Record {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Record> g_log;
LRESULT g_ncCreateResult = TRUE;
LRESULT g_createResult = 0;
bool g_windowAliveInDestroy = false;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_log.push_back({hwnd, msg, wParam, lParam});
  if (msg == WM_NCCREATE && g_ncCreateResult != TRUE) return g_ncCreateResult;
  if (msg == WM_CREATE) return g_createResult;
  if (msg == WM_DESTROY) g_windowAliveInDestroy = IsWindow(hwnd) != FALSE;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::vector<UINT> Messages() {
  std::vector<UINT> out;
  for (const Record& r : g_log) out.push_back(r.msg);
  return out;
}

bool Logged(UINT msg) {
  for (const Record& r : g_log)
    if (r.msg == msg) return true;
  return false;
}

WNDCLASSEXA ClassRecord(const char* name) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = name;
  return wc;
}

class Win32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
  void SetUp() override {
    g_log.clear();
    g_ncCreateResult = TRUE;
    g_createResult = 0;
    WNDCLASSEXA wc = ClassRecord("test_class");
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA("test_class", GetModuleHandleA(nullptr));
  }
  HWND Make(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, int w = 640, int h = 480) {
    HWND hwnd = CreateWindowExA(0, "test_class", "Test window", style, 0, 0, w, h, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (hwnd) windows_.push_back(hwnd);
    return hwnd;
  }
  // Drains the queue, dispatching, and returns what was retrieved.
  std::vector<MSG> Pump(int limit = 100) {
    std::vector<MSG> out;
    MSG m;
    while (limit-- > 0 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      out.push_back(m);
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return out;
  }
  std::vector<HWND> windows_;
};

// ------------------------------------------------------------------ classes

TEST_F(Win32Test, RegisterClassRefusesBadRecords) {
  std::string tooLong(257, 'x');
  std::string longest(256, 'y');
  struct Case {
    const char* what;
    void (*change)(WNDCLASSEXA&);
    const char* name;
    bool accepted;
    DWORD error;
  } cases[] = {
      {"wrong cbSize", [](WNDCLASSEXA& w) { w.cbSize = 48; }, "c1", false, ERROR_INVALID_PARAMETER},
      {"no procedure", [](WNDCLASSEXA& w) { w.lpfnWndProc = nullptr; }, "c2", false, ERROR_INVALID_PARAMETER},
      {"no name", [](WNDCLASSEXA& w) { w.lpszClassName = nullptr; }, nullptr, false, ERROR_INVALID_PARAMETER},
      {"empty name", [](WNDCLASSEXA&) {}, "", false, ERROR_INVALID_PARAMETER},
      {"name too long", [](WNDCLASSEXA&) {}, tooLong.c_str(), false, ERROR_INVALID_PARAMETER},
      {"longest name", [](WNDCLASSEXA&) {}, longest.c_str(), true, 0},
      {"already registered, other case", [](WNDCLASSEXA&) {}, "TEST_Class", false, ERROR_CLASS_ALREADY_EXISTS},
      {"same name, other module", [](WNDCLASSEXA& w) { w.hInstance = reinterpret_cast<HINSTANCE>(0x1234); },
       "test_class", true, 0},
  };
  for (const Case& c : cases) {
    WNDCLASSEXA wc = ClassRecord(c.name);
    c.change(wc);
    SetLastError(0);
    ATOM atom = RegisterClassExA(&wc);
    EXPECT_EQ(atom != 0, c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    if (atom) {
      EXPECT_TRUE(UnregisterClassA(c.name, wc.hInstance)) << c.what;
    }
  }
}

TEST_F(Win32Test, ClassesAreFoundByNameOrAtomAndStayWhileWindowsExist) {
  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  ATOM atom = static_cast<ATOM>(GetClassInfoExA(nullptr, "Test_Class", &info));
  ASSERT_NE(atom, 0);
  EXPECT_EQ(info.lpfnWndProc, &RecordingProc);
  EXPECT_EQ(info.style, UINT(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));

  HWND byAtom = CreateWindowExA(0, MAKEINTATOM(atom), "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(byAtom, nullptr);
  windows_.push_back(byAtom);
  SetLastError(0);
  EXPECT_FALSE(UnregisterClassA("test_class", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(byAtom);
  EXPECT_TRUE(UnregisterClassA("test_class", nullptr));
  EXPECT_FALSE(UnregisterClassA("test_class", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
  WNDCLASSEXA wc = ClassRecord("test_class");
  EXPECT_NE(RegisterClassExA(&wc), 0);
}

// ------------------------------------------------------------------ windows

TEST_F(Win32Test, CreationSendsWin32sMessagesInOrder) {
  HWND hwnd = Make();
  ASSERT_NE(hwnd, nullptr);
  std::vector<UINT> expected = {WM_GETMINMAXINFO, WM_NCCREATE,   WM_NCCALCSIZE, WM_CREATE,   WM_SIZE,
                                WM_MOVE,          WM_SHOWWINDOW, WM_NCPAINT,    WM_ACTIVATE, WM_SETFOCUS};
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(g_log[4].lParam, MAKELPARAM(624, 441));  // WM_SIZE
  EXPECT_EQ(g_log[5].lParam, MAKELPARAM(8, 31));     // WM_MOVE: the client origin
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Win32Test, CreationFailsWhenTheProcedureRefuses) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "no_such_class", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));

  g_ncCreateResult = FALSE;
  EXPECT_EQ(Make(), nullptr);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}));

  g_log.clear();
  g_ncCreateResult = TRUE;
  g_createResult = -1;
  EXPECT_EQ(Make(), nullptr);
  EXPECT_TRUE(Logged(WM_DESTROY));
  EXPECT_EQ(g_log.back().msg, UINT(WM_NCDESTROY));
  // The class has no window left behind.
  EXPECT_TRUE(UnregisterClassA("test_class", nullptr));
  WNDCLASSEXA wc = ClassRecord("test_class");
  RegisterClassExA(&wc);
}

TEST_F(Win32Test, GeometryFollowsTheFrameMetrics) {
  HWND hwnd = Make();
  RECT outer, client;
  ASSERT_TRUE(GetWindowRect(hwnd, &outer));
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right, 640);
  EXPECT_EQ(outer.bottom, 480);
  EXPECT_EQ(client.right, 624);
  EXPECT_EQ(client.bottom, 441);
  RECT adjusted{0, 0, 624, 441};
  AdjustWindowRect(&adjusted, WS_OVERLAPPEDWINDOW, FALSE);
  EXPECT_EQ(adjusted.right - adjusted.left, 640);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 480);

  HWND popup = Make(WS_POPUP, 200, 100);
  GetClientRect(popup, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);

  // Sizes beyond the screen are held to it, as Win32's tracking size does.
  HWND huge = Make(WS_OVERLAPPEDWINDOW, 1000000, 1000000);
  ASSERT_NE(huge, nullptr);
  GetWindowRect(huge, &outer);
  EXPECT_LE(outer.right, 16384);
}

TEST_F(Win32Test, ShowWindowCommands) {
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW);
  struct Step {
    int cmd;
    BOOL returns;  // was visible before
    bool visible, iconic, zoomed;
  } steps[] = {
      {SW_SHOWDEFAULT, FALSE, true, false, false},   {SW_HIDE, TRUE, false, false, false},
      {SW_SHOWNA, FALSE, true, false, false},        {SW_SHOWMINIMIZED, TRUE, true, true, false},
      {SW_RESTORE, TRUE, true, false, false},        {SW_SHOWMAXIMIZED, TRUE, true, false, true},
      {SW_SHOWNORMAL, TRUE, true, false, false},     {SW_MINIMIZE, TRUE, true, true, false},
      {SW_SHOWNOACTIVATE, TRUE, true, false, false}, {SW_FORCEMINIMIZE, TRUE, true, true, false},
      {SW_SHOWMINNOACTIVE, TRUE, true, true, false}, {SW_SHOW, TRUE, true, true, false},
      {SW_RESTORE, TRUE, true, false, false},        {SW_HIDE, TRUE, false, false, false},
      {SW_MAXIMIZE, FALSE, true, false, true},       {SW_RESTORE, TRUE, true, false, false},
  };
  for (const Step& s : steps) {
    g_log.clear();
    EXPECT_EQ(ShowWindow(hwnd, s.cmd), s.returns) << s.cmd;
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, s.visible) << s.cmd;
    EXPECT_EQ(IsIconic(hwnd) != FALSE, s.iconic) << s.cmd;
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, s.zoomed) << s.cmd;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 624);  // restored to the size it had
  SetLastError(0);
  EXPECT_FALSE(ShowWindow(hwnd, SW_MAX + 1));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ShowWindow(reinterpret_cast<HWND>(0x999), SW_SHOW));
}

TEST_F(Win32Test, MinimisingAndRestoringReportSizes) {
  HWND hwnd = Make();
  g_log.clear();
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(Logged(WM_SIZE));
  for (const Record& r : g_log)
    if (r.msg == WM_SIZE) {
      EXPECT_EQ(r.wParam, WPARAM(SIZE_MINIMIZED));
    }
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, -32000);
  g_log.clear();
  ShowWindow(hwnd, SW_RESTORE);
  bool restored = false;
  for (const Record& r : g_log)
    if (r.msg == WM_SIZE) restored = r.wParam == SIZE_RESTORED && r.lParam == MAKELPARAM(624, 441);
  EXPECT_TRUE(restored);
}

TEST_F(Win32Test, DestroyWindowSendsDestroyMessagesAndDropsItsMessages) {
  HWND hwnd = Make();
  PostMessageA(hwnd, WM_USER, 1, 2);
  PostMessageA(nullptr, WM_USER + 1, 0, 0);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(hwnd));
  std::vector<UINT> m = Messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], UINT(WM_DESTROY));
  EXPECT_EQ(m.back(), UINT(WM_NCDESTROY));
  EXPECT_TRUE(g_windowAliveInDestroy);
  EXPECT_FALSE(IsWindow(hwnd));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 1));  // the thread's message stays
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
}

TEST_F(Win32Test, WindowTextOfAnyLength) {
  std::string longTitle(100000, 't');
  HWND hwnd = CreateWindowExA(0, "test_class", longTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  windows_.push_back(hwnd);
  char buffer[16];
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof(buffer)), 15);
  EXPECT_EQ(std::string(buffer), std::string(15, 't'));
  EXPECT_TRUE(SetWindowTextA(hwnd, "Amber Quad Shader Viewer...."));
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof(buffer)), 15);
  EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 28);
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, 0), 0);
}

TEST_F(Win32Test, WindowLongValues) {
  HWND hwnd = Make();
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 42);
  EXPECT_TRUE(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 0), 0);  // no extra bytes in this class
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// ------------------------------------------------------------------ queue

TEST_F(Win32Test, QueueOrderFiltersAndQuit) {
  HWND a = Make();
  HWND b = Make();
  Pump();
  ValidateRect(a, nullptr);
  ValidateRect(b, nullptr);
  PostQuitMessage(5);
  PostMessageA(a, WM_USER + 1, 1, 0);
  PostMessageA(b, WM_USER + 2, 2, 0);
  PostMessageA(nullptr, WM_APP, 3, 0);
  PostMessageA(a, WM_KEYDOWN, 4, 0);

  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_APP));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  // The quit request waits behind posted messages and ignores every filter.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&m, b, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, WPARAM(5));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, PaintIsMadeOnlyWhileInvalidAndNothingElseWaits) {
  HWND hwnd = Make();
  MSG m;
  PostMessageA(hwnd, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER));
  // Shown and never painted: WM_PAINT, again and again until validated.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  g_log.clear();
  DispatchMessageA(&m);  // the default procedure validates, erasing with the class brush
  EXPECT_TRUE(Logged(WM_ERASEBKGND));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  InvalidateRect(hwnd, nullptr, FALSE);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  g_log.clear();
  UpdateWindow(hwnd);
  EXPECT_EQ(Messages(), std::vector<UINT>{WM_PAINT});
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, GetMessageWaitsForAPostFromAnotherThread) {
  HWND hwnd = Make();
  Pump();
  ValidateRect(hwnd, nullptr);
  std::thread poster([hwnd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageA(hwnd, WM_USER + 9, 9, 0);
  });
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, UINT(WM_USER + 9));
  poster.join();
  PostQuitMessage(3);
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, WPARAM(3));
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x4444), 0, 0), -1);
}

TEST_F(Win32Test, PostingIsBounded) {
  HWND hwnd = Make();
  int posted = 0;
  while (posted < 20000 && PostMessageA(hwnd, WM_USER, 0, 0)) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
  MSG m;
  int drained = 0;
  while (PeekMessageA(&m, hwnd, WM_USER, WM_USER, PM_REMOVE)) ++drained;
  EXPECT_EQ(drained, 10000);
}

LRESULT CALLBACK SelfSendingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return SendMessageA(hwnd, WM_USER, wParam + 1, 0) + 1;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(Win32Test, EndlessSendingIsCutShort) {
  HWND hwnd = Make();
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SelfSendingProc));
  LRESULT depth = SendMessageA(hwnd, WM_USER, 0, 0);
  EXPECT_GT(depth, 100);
  EXPECT_LT(depth, 10000);
}

// ------------------------------------------------------------------ default procedure

TEST_F(Win32Test, DefaultProcedureClosesAsWin32Does) {
  struct Case {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool closes;
  } cases[] = {
      {WM_SYSKEYDOWN, VK_F4, LPARAM(1) << 29, true},  // Alt+F4
      {WM_SYSKEYDOWN, VK_F4, 0, false},               // F4 without Alt
      {WM_KEYDOWN, VK_F4, 0, false},
      {WM_SYSCOMMAND, SC_CLOSE, 0, true},
      {WM_SYSCOMMAND, SC_CLOSE | 0x3, 0, true},  // low bits are the system's own
      {WM_CLOSE, 0, 0, true},
  };
  for (const Case& c : cases) {
    HWND hwnd = Make();
    g_log.clear();
    SendMessageA(hwnd, c.msg, c.wParam, c.lParam);
    EXPECT_EQ(IsWindow(hwnd) == FALSE, c.closes) << c.msg << " " << c.wParam;
    EXPECT_EQ(Logged(WM_CLOSE), c.closes) << c.msg;
  }
}

// ------------------------------------------------------------------ SDL events

class SdlEventTest : public Win32Test {
 protected:
  uint32_t SdlId(HWND hwnd) { return amber::win32::LookupWindow(hwnd)->sdlId; }
  void PushWindowEvent(HWND hwnd, Uint8 event, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SdlId(hwnd);
    e.window.event = event;
    e.window.data1 = d1;
    e.window.data2 = d2;
    SDL_PushEvent(&e);
  }
  void PushKey(HWND hwnd, bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SdlId(hwnd);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
};

TEST_F(SdlEventTest, CloseButtonBecomesSystemCommand) {
  HWND hwnd = Make();
  Pump();
  PushWindowEvent(hwnd, SDL_WINDOWEVENT_CLOSE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSCOMMAND));
  EXPECT_EQ(m.wParam, WPARAM(SC_CLOSE));
  EXPECT_EQ(m.hwnd, hwnd);
  DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(SdlEventTest, KeysBecomeKeyMessagesAndCharacters) {
  HWND hwnd = Make();
  Pump();
  PushKey(hwnd, true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE);
  PushKey(hwnd, false, SDL_SCANCODE_A, SDLK_a, KMOD_NONE);
  PushKey(hwnd, true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
  PushKey(hwnd, true, SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT);
  PushKey(hwnd, false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE);
  PushKey(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
  PushKey(hwnd, true, SDL_SCANCODE_A, SDLK_a, KMOD_LALT);
  PushKey(hwnd, false, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE);
  std::vector<MSG> got = Pump();
  std::vector<std::pair<UINT, WPARAM>> seen;
  for (const MSG& m : got) seen.push_back({m.message, m.wParam});
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, 'A'},    {WM_CHAR, 'a'},    {WM_KEYUP, 'A'},       {WM_KEYDOWN, VK_SHIFT},
      {WM_KEYDOWN, '1'},    {WM_CHAR, '!'},    {WM_KEYUP, VK_SHIFT},  {WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, 'A'}, {WM_SYSCHAR, 'a'}, {WM_SYSKEYUP, VK_MENU}};
  EXPECT_EQ(seen, expected);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ((got[0].lParam >> 16) & 0xFF, 0x1E);              // scan code of A
  EXPECT_EQ(got[0].lParam & 0xFFFF, 1);                       // repeat count
  EXPECT_EQ(static_cast<uint32_t>(got[2].lParam) >> 30, 3u);  // key up: previous state and transition
}

// The screenshot keys save the client area in the working folder, each to
// the next free number, and still reach the program as keys.
TEST_F(SdlEventTest, ScreenshotKeysSaveTheClientAreaAndStillReachTheProgram) {
  HWND hwnd = Make();
  Pump();
  const std::vector<uint32_t> picture(624 * 441, 0x336699);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 624;
  bmi.bmiHeader.biHeight = -441;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  HDC dc = GetDC(hwnd);
  ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 624, 441, 0, 0, 0, 441, picture.data(), &bmi, DIB_RGB_COLORS), 441);
  ReleaseDC(hwnd, dc);

  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("amber_shots_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  std::ofstream(folder / "amber-0001.png") << "someone else's";
  testing::internal::CaptureStderr();
  PushKey(hwnd, true, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  PushKey(hwnd, false, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  PushKey(hwnd, true, SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_NONE);
  std::vector<MSG> got = Pump();
  const std::string said = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(before);

  std::vector<std::pair<UINT, WPARAM>> seen;
  for (const MSG& m : got) seen.push_back({m.message, m.wParam});
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, VK_F12}, {WM_KEYUP, VK_F12}, {WM_KEYDOWN, VK_SNAPSHOT}};
  EXPECT_EQ(seen, expected);
  EXPECT_NE(said.find("amber-0002.png"), std::string::npos) << said;
  EXPECT_NE(said.find("amber-0003.png"), std::string::npos) << said;
  for (const char* name : {"amber-0002.png", "amber-0003.png"}) {
    std::ifstream in(folder / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 624u * 441 * 3) << name;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x02\x70\0\0\x01\xb9", 8)) << "624 x 441";
    EXPECT_NE(bytes.find("\x33\x66\x99\x33\x66\x99"), std::string::npos) << "the client area's colour";
  }
  std::filesystem::remove_all(folder);
}

TEST_F(SdlEventTest, AltF4ClosesTheWindow) {
  HWND hwnd = Make();
  Pump();
  PushKey(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
  PushKey(hwnd, true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(m.wParam, WPARAM(VK_MENU));
  DispatchMessageA(&m);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(m.wParam, WPARAM(VK_F4));
  EXPECT_TRUE(m.lParam & (LPARAM(1) << 29));
  g_log.clear();
  DispatchMessageA(&m);
  EXPECT_EQ(g_log[1].msg, UINT(WM_SYSCOMMAND));
  EXPECT_EQ(g_log[2].msg, UINT(WM_CLOSE));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(SdlEventTest, MouseAndWindowChanges) {
  HWND hwnd = Make();
  Pump();
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SdlId(hwnd);
  e.motion.x = 108;
  e.motion.y = 131;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 110;  // coalesced with the one before
  SDL_PushEvent(&e);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.windowID = SdlId(hwnd);
  b.button.button = SDL_BUTTON_LEFT;
  b.button.clicks = 2;
  b.button.x = 18;
  b.button.y = 41;
  SDL_PushEvent(&b);
  std::vector<MSG> got = Pump();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(got[0].lParam, MAKELPARAM(102, 100));
  EXPECT_EQ(got[1].message, UINT(WM_LBUTTONDBLCLK));
  EXPECT_EQ(got[1].lParam, MAKELPARAM(10, 10));

  g_log.clear();
  PushWindowEvent(hwnd, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
  PushWindowEvent(hwnd, SDL_WINDOWEVENT_MINIMIZED);
  Pump();
  std::vector<Record> sizes;
  for (const Record& r : g_log)
    if (r.msg == WM_SIZE) sizes.push_back(r);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(784, 561));
  EXPECT_EQ(sizes[1].wParam, WPARAM(SIZE_MINIMIZED));
  EXPECT_TRUE(IsIconic(hwnd));
  PushWindowEvent(hwnd, SDL_WINDOWEVENT_RESTORED);
  Pump();
  EXPECT_FALSE(IsIconic(hwnd));
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 784);
}

TEST_F(SdlEventTest, ExposureInvalidatesTheClientArea) {
  HWND hwnd = Make();
  Pump();
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  PushWindowEvent(hwnd, SDL_WINDOWEVENT_EXPOSED);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
}

TEST_F(SdlEventTest, AnySequenceOfEventsIsHandled) {
  std::mt19937 random(1234);
  HWND hwnd = Make();
  const Uint8 kinds[] = {SDL_WINDOWEVENT_CLOSE,      SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MAXIMIZED,
                         SDL_WINDOWEVENT_RESTORED,   SDL_WINDOWEVENT_RESIZED,   SDL_WINDOWEVENT_SIZE_CHANGED,
                         SDL_WINDOWEVENT_MOVED,      SDL_WINDOWEVENT_EXPOSED,   SDL_WINDOWEVENT_FOCUS_GAINED,
                         SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_SHOWN,     SDL_WINDOWEVENT_HIDDEN};
  for (int i = 0; i < 1500; ++i) {
    if (!IsWindow(hwnd)) hwnd = Make();
    int choice = static_cast<int>(random() % 16);
    if (choice < 12) {
      int w = static_cast<int>(random() % 2000) - 100;
      int h = static_cast<int>(random() % 2000) - 100;
      PushWindowEvent(hwnd, kinds[choice], w, h);
    } else if (choice < 14) {
      static const SDL_Scancode keys[] = {SDL_SCANCODE_F4, SDL_SCANCODE_LALT, SDL_SCANCODE_A, SDL_SCANCODE_F10};
      static const SDL_Keycode syms[] = {SDLK_F4, SDLK_LALT, SDLK_a, SDLK_F10};
      int k = static_cast<int>(random() % 4);
      PushKey(hwnd, random() % 2, keys[k], syms[k], random() % 2 ? KMOD_LALT : KMOD_NONE);
    } else if (choice == 14) {
      ShowWindow(hwnd, static_cast<int>(random() % 12));
    } else {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
    if (random() % 4 == 0) Pump(50);
  }
  Pump(1000);
  SUCCEED();
}

TEST_F(SdlEventTest, TerminationSignalClosesLikeTheCloseButton) {
  HWND hwnd = Make();
  Pump();
  std::raise(SIGINT);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSCOMMAND));
  EXPECT_EQ(m.wParam, WPARAM(SC_CLOSE));
  EXPECT_EQ(m.hwnd, hwnd);
}

// A program that is not pumping messages (blocked in a call that restarts
// after EINTR, or busy) never takes the close request: the signal then ends
// it as it would without a handler, within a second.
TEST_F(SdlEventTest, TerminationSignalEndsAProgramThatNeverTakesTheCloseRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          Make();
          Pump();
          std::raise(sig);
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (std::chrono::steady_clock::now() < until) ::usleep(10000);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "");
  }
}

// ------------------------------------------------------------------ GDI

class GdiTest : public Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    hwnd_ = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100 + 16, 60 + 39);  // client 100 x 60
    Pump();
    hdc_ = GetDC(hwnd_);
  }
  void TearDown() override {
    ReleaseDC(hwnd_, hdc_);
    Win32Test::TearDown();
  }
  // The window surface at client coordinates, as 0xRRGGBB.
  uint32_t At(int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(amber::win32::LookupWindow(hwnd_)->sdl);
    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + (y + 31) * s->pitch;
    uint32_t v;
    memcpy(&v, row + (x + 8) * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }
  static BITMAPINFO Header(int w, int h, int bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = BI_RGB;
    return info;
  }
  HWND hwnd_ = nullptr;
  HDC hdc_ = nullptr;
};

TEST_F(GdiTest, BottomUpAndTopDownBitmapsLandUpright) {
  // Two rows: memory row 0 red, row 1 blue.  Bottom-up, the red row is the bottom one.
  uint32_t pixels[2 * 2] = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  BITMAPINFO info = Header(2, 2, 32);
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(At(0, 0), 0x0000FFu);
  EXPECT_EQ(At(1, 1), 0xFF0000u);
  info.bmiHeader.biHeight = -2;
  EXPECT_EQ(StretchDIBits(hdc_, 10, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(At(10, 0), 0xFF0000u);
  EXPECT_EQ(At(11, 1), 0x0000FFu);
}

// A big unstretched blit goes through the presenting thread's row runner
// when it has one: rows split over other threads land exactly where one
// thread puts them, and without a runner the blit is whole.
TEST_F(GdiTest, BigBlitsSplitOverTheRowRunnersThreads) {
  constexpr int kW = 400, kH = 300;
  HWND big = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, kW + 16, kH + 39);
  Pump();
  HDC dc = GetDC(big);
  std::vector<uint32_t> pixels(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels[y * kW + x] = uint32_t(x * 613 + y * 40503) & 0xFFFFFF;
  const BITMAPINFO info = Header(kW, -kH, 32);
  auto window = [&](int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(amber::win32::LookupWindow(big)->sdl);
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(s->pixels) + (y + 31) * s->pitch + (x + 8) * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  };
  auto mismatches = [&] {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += window(x, y) != pixels[y * kW + x];
    return n;
  };
  for (bool split : {true, false}) {
    std::fill(pixels.begin(), pixels.end(), 0u);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, pixels.data(), &info, DIB_RGB_COLORS), kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) pixels[y * kW + x] = uint32_t(x * 613 + y * 40503 + split) & 0xFFFFFF;
    int asked = 0;
    amber::host::RowWorkers workers([&](int rows, const amber::host::RowJob& job) {
      ++asked;
      std::vector<std::thread> threads;
      for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { job(rows * i / 3, rows * (i + 1) / 3); });
      for (std::thread& t : threads) t.join();
    });
    if (split) {
      EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, pixels.data(), &info, DIB_RGB_COLORS), kH);
    } else {
      amber::host::RowWorkers none(nullptr);  // the inner scope has none
      EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, pixels.data(), &info, DIB_RGB_COLORS), kH);
    }
    EXPECT_EQ(asked, split ? 1 : 0);
    EXPECT_EQ(mismatches(), 0) << (split ? "split" : "whole");
  }
  ReleaseDC(big, dc);
}

// An unstretched copy whose source runs off either side of the bitmap
// writes the columns that lie inside it and leaves the others as they were.
TEST_F(GdiTest, UnstretchedBlitsPastTheBitmapsSides) {
  uint32_t pixels[3] = {0x112233, 0x445566, 0x778899};  // 3 x 1
  const BITMAPINFO info = Header(3, -1, 32);
  const uint32_t background[5] = {0x010101, 0x020202, 0x030303, 0x040404, 0x050505};
  const BITMAPINFO wide = Header(5, -1, 32);
  struct Case {
    int source_x;
    uint32_t expected[5];
  } cases[] = {
      {1, {0x445566, 0x778899, 0x030303, 0x040404, 0x050505}},   // the right end outside
      {-2, {0x010101, 0x020202, 0x112233, 0x445566, 0x778899}},  // the left end outside
      {-1, {0x010101, 0x112233, 0x445566, 0x778899, 0x050505}},  // both
  };
  for (const Case& c : cases) {
    SetDIBitsToDevice(hdc_, 0, 0, 5, 1, 0, 0, 0, 1, background, &wide, DIB_RGB_COLORS);
    SetDIBitsToDevice(hdc_, 0, 0, 5, 1, c.source_x, 0, 0, 1, pixels, &info, DIB_RGB_COLORS);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(x, 0), c.expected[x]) << "source x " << c.source_x << ", column " << x;
  }
}

TEST_F(GdiTest, StretchingAndClippingToTheClientArea) {
  uint32_t pixels[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};  // 2 x 2, top-down
  BITMAPINFO info = Header(2, -2, 32);
  StretchDIBits(hdc_, 0, 0, 100, 60, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(At(0, 0), 0x112233u);
  EXPECT_EQ(At(49, 29), 0x112233u);
  EXPECT_EQ(At(50, 29), 0x445566u);
  EXPECT_EQ(At(49, 30), 0x778899u);
  EXPECT_EQ(At(99, 59), 0xAABBCCu);
  // Far outside the client area: nothing is written beyond it, the frame stays.
  SDL_Surface* s = SDL_GetWindowSurface(amber::win32::LookupWindow(hwnd_)->sdl);
  uint32_t frameBefore;
  memcpy(&frameBefore, static_cast<uint8_t*>(s->pixels) + 2 * s->pitch + 2 * 4, 4);
  StretchDIBits(hdc_, -50, -50, 400, 400, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  uint32_t frameAfter;
  memcpy(&frameAfter, static_cast<uint8_t*>(s->pixels) + 2 * s->pitch + 2 * 4, 4);
  EXPECT_EQ(frameBefore, frameAfter);
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 100000, 100000, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  // Extreme coordinates, mirrored sizes: clipped away without overflow.
  const int lo = INT_MIN, hi = INT_MAX;
  StretchDIBits(hdc_, lo, lo, lo, hi, hi, lo, lo, hi, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(hdc_, hi, hi, hi, lo, lo, hi, hi, lo, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(hdc_, 100, 60, -100, -60, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(At(0, 0), 0xAABBCCu);  // a negative destination mirrors
  EXPECT_EQ(At(99, 0), 0x778899u);
  StretchDIBits(hdc_, 100, 60, -100, -60, 2, 2, -2, -2, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(At(0, 0), 0x112233u);  // and a negative source mirrors back
  SetDIBitsToDevice(hdc_, lo, hi, 0xFFFFFFFF, 0xFFFFFFFF, hi, lo, 0xFFFFFFFF, 2, pixels, &info, DIB_RGB_COLORS);
  SetDIBitsToDevice(hdc_, 0, 0, 2, 2, lo, hi, 0, 2, pixels, &info, DIB_RGB_COLORS);
}

TEST_F(GdiTest, OtherPixelFormats) {
  struct Case {
    int bits;
    std::vector<uint8_t> row;  // one pixel, padded to four bytes
    uint32_t expected;
  } cases[] = {
      {24, {0x33, 0x22, 0x11, 0}, 0x112233}, {16, {0x1F, 0x7C, 0, 0}, 0xFF00FF},  // 555: red and blue full
      {8, {1, 0, 0, 0}, 0x00FF00},           {4, {0x10, 0, 0, 0}, 0x00FF00},     {1, {0x80, 0, 0, 0}, 0x00FF00},
  };
  for (const Case& c : cases) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[2];
    } info{};
    info.header = Header(1, 1, c.bits).bmiHeader;
    info.colours[0] = RGBQUAD{0, 0, 0xFF, 0};
    info.colours[1] = RGBQUAD{0, 0xFF, 0, 0};
    info.header.biClrUsed = c.bits <= 8 ? 2 : 0;
    StretchDIBits(hdc_, 5, 5, 1, 1, 0, 0, 1, 1, c.row.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(At(5, 5), c.expected) << c.bits;
  }
}

TEST_F(GdiTest, RejectsWhatGdiRejects) {
  uint32_t pixel = 0;
  BITMAPINFO info = Header(1, 1, 32);
  struct Case {
    const char* what;
    void (*change)(BITMAPINFO&);
  } cases[] = {
      {"zero width", [](BITMAPINFO& i) { i.bmiHeader.biWidth = 0; }},
      {"huge width", [](BITMAPINFO& i) { i.bmiHeader.biWidth = 1 << 30; }},
      {"two planes", [](BITMAPINFO& i) { i.bmiHeader.biPlanes = 2; }},
      {"small header", [](BITMAPINFO& i) { i.bmiHeader.biSize = 12; }},
      {"compressed", [](BITMAPINFO& i) { i.bmiHeader.biCompression = BI_RLE8; }},
      {"odd depth", [](BITMAPINFO& i) { i.bmiHeader.biBitCount = 7; }},
  };
  for (const Case& c : cases) {
    BITMAPINFO bad = info;
    c.change(bad);
    EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 1, 1, 0, 0, 1, 1, &pixel, &bad, DIB_RGB_COLORS, SRCCOPY), 0) << c.what;
  }
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 1, 1, 0, 0, 1, 1, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 1, 1, 0, 0, 1, 1, &pixel, &info, DIB_PAL_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(reinterpret_cast<HDC>(0x77), 0, 0, 1, 1, 0, 0, 1, 1, &pixel, &info, DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(ReleaseDC(hwnd_, reinterpret_cast<HDC>(0x77)), 0);
}

TEST_F(GdiTest, SetDIBitsToDeviceCopiesBandsOfScanLines) {
  // A 1 x 4 bottom-up bitmap given in two bands of two scan lines.
  uint32_t lower[2] = {0x000001, 0x000002};  // lines 0 and 1 from the bottom
  uint32_t upper[2] = {0x000003, 0x000004};
  BITMAPINFO info = Header(1, 4, 32);
  EXPECT_EQ(SetDIBitsToDevice(hdc_, 0, 0, 1, 4, 0, 0, 0, 2, lower, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(SetDIBitsToDevice(hdc_, 0, 0, 1, 4, 0, 0, 2, 2, upper, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(At(0, 0), 0x000004u);
  EXPECT_EQ(At(0, 1), 0x000003u);
  EXPECT_EQ(At(0, 2), 0x000002u);
  EXPECT_EQ(At(0, 3), 0x000001u);
}

TEST_F(GdiTest, FillRectAndStockBrushes) {
  RECT r{0, 0, 4, 4};
  EXPECT_EQ(FillRect(hdc_, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(At(3, 3), 0xFFFFFFu);
  FillRect(hdc_, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(At(0, 0), 0x808080u);
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(20), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
}

// ------------------------------------------------------------------ odds and ends

TEST(Win32Misc, ModuleCommandLineResourcesAndTime) {
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);
  EXPECT_NE(std::string(GetCommandLineA()).find("win32_tests"), std::string::npos);
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  EXPECT_EQ(startup.cb, sizeof(startup));
  EXPECT_FALSE(startup.dwFlags & STARTF_USESHOWWINDOW);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), "MYICON"), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  LARGE_INTEGER a, b, f;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  Sleep(2);
  QueryPerformanceCounter(&b);
  EXPECT_GE((b.QuadPart - a.QuadPart) * 1000 / f.QuadPart, 1);
  SetLastError(1234);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Win32Misc, MessageBoxWithoutDisplayAnswersTheDefault) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 0xF), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("caption: text"), std::string::npos);
}

// Windows' sizes on x86-64.
static_assert(sizeof(MSG) == 48);
static_assert(sizeof(WNDCLASSEXA) == 80);
static_assert(sizeof(CREATESTRUCTA) == 80);
static_assert(sizeof(PAINTSTRUCT) == 72);
static_assert(sizeof(MINMAXINFO) == 40);
static_assert(sizeof(STARTUPINFOA) == 104);
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);
static_assert(sizeof(GUID) == 16 && sizeof(LARGE_INTEGER) == 8);
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 44 && sizeof(RGBQUAD) == 4);
static_assert(sizeof(ATOM) == 2 && sizeof(WORD) == 2 && sizeof(SHORT) == 2 && sizeof(BYTE) == 1);
static_assert(sizeof(HWND) == 8 && sizeof(HINSTANCE) == 8 && sizeof(HDC) == 8 && sizeof(HGDIOBJ) == 8);
static_assert(sizeof(LONG_PTR) == 8 && sizeof(UINT_PTR) == 8 && sizeof(LRESULT) == 8);

}  // namespace
