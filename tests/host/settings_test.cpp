// AMBER_* settings: one syntax for all, bad values named and left at their defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "amber/host.h"

namespace {

using amber::host::AssertAnswer;
using amber::host::Settings;

struct Parsed {
  Settings settings;
  std::vector<std::string> complaints;
};

Parsed parse(const std::map<std::string, std::string>& environment) {
  Parsed p;
  p.settings = amber::host::parse_settings(
      [&](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
      },
      &p.complaints);
  return p;
}

TEST(Settings, DefaultsWhenNothingIsSet) {
  Parsed p = parse({});
  EXPECT_TRUE(p.complaints.empty());
  EXPECT_EQ(p.settings.assert_answer, AssertAnswer::ask);
  EXPECT_EQ(p.settings.threads, 0);
  EXPECT_EQ(p.settings.frames, 0u);
  EXPECT_EQ(p.settings.capture, "");
  EXPECT_FALSE(p.settings.capture_hud);
  EXPECT_FALSE(p.settings.fps);
  EXPECT_EQ(p.settings.hud, unsigned(amber::host::kHudErrors));
  EXPECT_FALSE(p.settings.shader_baseline);
  EXPECT_TRUE(p.settings.shader_jit);
}

// Every switch takes the same words.
TEST(Settings, SwitchesShareOneSyntax) {
  struct Case {
    const char* value;
    int expected;  // 1 on, 0 off, -1 bad (default kept, named)
  };
  const Case cases[] = {{"1", 1},  {"on", 1},  {"ON", 1},    {"true", 1},  {"True", 1}, {" 1 ", 1},
                        {"0", 0},  {"off", 0}, {"false", 0}, {"FALSE", 0}, {"", -2},    {"yes", -1},
                        {"2", -1}, {"01", -1}, {"0x1", -1},  {"onn", -1}};
  struct Switch {
    const char* name;
    bool Settings::*field;
  };
  const Switch switches[] = {{"AMBER_FPS", &Settings::fps},
                             {"AMBER_CAPTURE_HUD", &Settings::capture_hud},
                             {"AMBER_SHADER_BASELINE", &Settings::shader_baseline},
                             {"AMBER_SHADER_JIT", &Settings::shader_jit}};
  for (const Switch& sw : switches)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sw.name) + "=\"" + c.value + "\"");
      Parsed p = parse({{sw.name, c.value}});
      const bool fallback = Settings{}.*sw.field;
      if (c.expected >= 0) {
        EXPECT_EQ(p.settings.*sw.field, c.expected == 1);
        EXPECT_TRUE(p.complaints.empty());
      } else {
        EXPECT_EQ(p.settings.*sw.field, fallback);
        if (c.expected == -1) {
          ASSERT_EQ(p.complaints.size(), 1u);
          EXPECT_NE(p.complaints[0].find(sw.name), std::string::npos) << p.complaints[0];
          EXPECT_NE(p.complaints[0].find(std::string("\"") + c.value + "\""), std::string::npos) << p.complaints[0];
        } else {
          EXPECT_TRUE(p.complaints.empty()) << "empty is as unset";
        }
      }
    }
}

TEST(Settings, NumbersAndWords) {
  struct Case {
    const char* name;
    const char* value;
    bool bad;
    std::function<void(const Settings&)> check;
  };
  const Case cases[] = {
      {"AMBER_THREADS", "4", false, [](const Settings& s) { EXPECT_EQ(s.threads, 4); }},
      {"AMBER_THREADS", "64", false, [](const Settings& s) { EXPECT_EQ(s.threads, 64); }},
      {"AMBER_THREADS", "0", true, [](const Settings& s) { EXPECT_EQ(s.threads, 0); }},
      {"AMBER_THREADS", "65", true, [](const Settings& s) { EXPECT_EQ(s.threads, 0); }},
      {"AMBER_THREADS", "-2", true, [](const Settings& s) { EXPECT_EQ(s.threads, 0); }},
      {"AMBER_THREADS", "4x", true, [](const Settings& s) { EXPECT_EQ(s.threads, 0); }},
      {"AMBER_FRAMES", "300", false, [](const Settings& s) { EXPECT_EQ(s.frames, 300u); }},
      {"AMBER_FRAMES", "99999999999999999999", true, [](const Settings& s) { EXPECT_EQ(s.frames, 0u); }},
      {"AMBER_FRAMES", "ten", true, [](const Settings& s) { EXPECT_EQ(s.frames, 0u); }},
      {"AMBER_ASSERT", "ignore", false, [](const Settings& s) { EXPECT_EQ(s.assert_answer, AssertAnswer::ignore); }},
      {"AMBER_ASSERT", "Retry", false, [](const Settings& s) { EXPECT_EQ(s.assert_answer, AssertAnswer::retry); }},
      {"AMBER_ASSERT", "ABORT", false, [](const Settings& s) { EXPECT_EQ(s.assert_answer, AssertAnswer::abort); }},
      {"AMBER_ASSERT", "nonsense", true, [](const Settings& s) { EXPECT_EQ(s.assert_answer, AssertAnswer::ask); }},
      {"AMBER_CAPTURE", "out dir/frame.png", false,
       [](const Settings& s) { EXPECT_EQ(s.capture, "out dir/frame.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Parsed p = parse({{c.name, c.value}});
    c.check(p.settings);
    EXPECT_EQ(p.complaints.size(), c.bad ? 1u : 0u);
    if (c.bad && !p.complaints.empty()) {
      EXPECT_NE(p.complaints[0].find(c.name), std::string::npos);
    }
  }
}

TEST(Settings, HudPanes) {
  using namespace amber::host;
  struct Case {
    const char* value;
    unsigned panes;
    bool bad;
  };
  const Case cases[] = {
      {"0", 0, false},
      {"off", 0, false},
      {"1", kHudErrors, false},
      {"errors", kHudErrors, false},
      {"fps", kHudFps | kHudErrors, false},
      {"fps,frametime", kHudFps | kHudFrameTime | kHudErrors, false},
      {" FPS , compile ,", kHudFps | kHudCompile | kHudErrors, false},
      {"warnings", kHudWarnings | kHudErrors, false},
      {"fps,framerate", kHudFps | kHudErrors, true},  // the known pane still applies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Parsed p = parse({{"AMBER_HUD", c.value}});
    EXPECT_EQ(p.settings.hud, c.panes);
    EXPECT_EQ(p.complaints.size(), c.bad ? 1u : 0u);
    if (c.bad && !p.complaints.empty()) {
      EXPECT_NE(p.complaints[0].find("\"framerate\""), std::string::npos);
    }
  }
}

TEST(Settings, ControlCharactersInABadValueAreNotEchoed) {
  Parsed p = parse({{"AMBER_FPS", "\x1b[2Jyes"}});
  ASSERT_EQ(p.complaints.size(), 1u);
  EXPECT_EQ(p.complaints[0].find('\x1b'), std::string::npos) << p.complaints[0];
}

// The process's own environment is followed when it changes, and a bad
// value is named once however often it is read.
TEST(Settings, TheEnvironmentIsFollowedAndABadValueNamedOnce) {
  setenv("AMBER_THREADS", "3", 1);
  EXPECT_EQ(amber::host::settings().threads, 3);
  setenv("AMBER_THREADS", "many", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(amber::host::settings().threads, 0);
  setenv("AMBER_THREADS", "2", 1);
  EXPECT_EQ(amber::host::settings().threads, 2);
  setenv("AMBER_THREADS", "many", 1);
  (void)amber::host::settings();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("AMBER_THREADS");
  EXPECT_EQ(err, "amber: AMBER_THREADS=\"many\" is not a number of threads from 1 to 64; using the machine's cores\n");
  // One name the start of another: each is its own.
  setenv("AMBER_CAPTURE_HUD", "1", 1);
  EXPECT_TRUE(amber::host::settings().capture_hud);
  EXPECT_EQ(amber::host::settings().capture, "");
  setenv("AMBER_CAPTURE", "shot.png", 1);
  EXPECT_EQ(amber::host::settings().capture, "shot.png");
  unsetenv("AMBER_CAPTURE_HUD");
  EXPECT_FALSE(amber::host::settings().capture_hud);
  unsetenv("AMBER_CAPTURE");
  EXPECT_EQ(amber::host::settings().capture, "");
}

// The README's table of settings names exactly the settings read here.
TEST(Settings, TheReadmeTableListsEverySetting) {
  std::ifstream in(AMBER_README);
  ASSERT_TRUE(in) << AMBER_README;
  std::string line;
  bool in_section = false;
  std::set<std::string> documented;
  const std::regex row(R"(^\| `(AMBER_[A-Z0-9_]+))");
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Settings";
    std::smatch m;
    if (in_section && std::regex_search(line, m, row)) documented.insert(m[1]);
  }
  std::set<std::string> read;
  for (const auto& info : amber::host::setting_list()) read.insert(info.name);
  EXPECT_EQ(documented, read);
}

}  // namespace
