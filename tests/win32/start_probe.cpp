// A program that only defines WinMain, as a Windows program does: the
// start-up code of amber_win32 must call it and exit with its result.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  std::printf("instance_ok=%d previous=%p show=%d args=[%s]\n", instance == GetModuleHandleA(nullptr) ? 1 : 0,
              static_cast<void*>(previous), show, commandLine);
  std::printf("full=[%s]\n", GetCommandLineA());
  return std::strstr(commandLine, "fail") ? static_cast<int>(E_FAIL) : 0;
}
