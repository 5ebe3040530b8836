// The start-up code: a program that defines WinMain starts as on Windows.
// It lives in its own library, linked after everything else, so that a
// program with its own main (a test) never pulls it in.
#include <windows.h>

#include <string>

#include "../command_line.h"
#include "../state.h"

int main() {
  static std::string commandLine = amber::win32::BuildCommandLine();
  LPSTR arguments = const_cast<LPSTR>(amber::win32::ArgumentsOf(commandLine.c_str()));
  // No launcher passes a show command on Linux.
  return WinMain(amber::win32::ExecutableModule(), nullptr, arguments, SW_SHOWDEFAULT);
}
