// AMBER_* settings: read once, each in the same syntax.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "amber/host.h"

namespace amber::host {
namespace {

constexpr SettingInfo kSettings[] = {
    {"AMBER_ASSERT", "abort|retry|ignore"},
    {"AMBER_THREADS", "N"},
    {"AMBER_FRAMES", "N"},
    {"AMBER_CAPTURE", "file.bmp|file.png"},
    {"AMBER_CAPTURE_HUD", "1"},
    {"AMBER_FPS", "1"},
    {"AMBER_HUD", "list"},
    {"AMBER_SHADER_BASELINE", "1"},
    {"AMBER_SHADER_JIT", "0"},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<bool> parse_switch(std::string_view text) {
  text = trimmed(text);
  for (const char* yes : {"1", "on", "true"})
    if (same_ignoring_case(text, yes)) return true;
  for (const char* no : {"0", "off", "false"})
    if (same_ignoring_case(text, no)) return false;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t low, std::uint64_t high) {
  text = trimmed(text);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

struct Pane {
  const char* name;
  unsigned bit;
};
constexpr Pane kPanes[] = {{"fps", kHudFps},
                           {"frametime", kHudFrameTime},
                           {"compile", kHudCompile},
                           {"errors", kHudErrors},
                           {"warnings", kHudWarnings}};

// A comma list of panes, or a switch.  Errors are shown whenever the HUD is
// on at all: a failing program is what the person most needs to see.  An
// unknown pane is named and left out; the rest still apply.
unsigned parse_hud(std::string_view text, std::vector<std::string>* complaints) {
  if (auto on = parse_switch(text)) return *on ? kHudErrors : 0u;
  unsigned panes = kHudErrors;
  std::string unknown;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    bool known = false;
    for (const Pane& p : kPanes)
      if (same_ignoring_case(item, p.name)) {
        panes |= p.bit;
        known = true;
      }
    if (!known && unknown.size() < 200) unknown += (unknown.empty() ? "\"" : ", \"") + std::string(item) + "\"";
  }
  if (!unknown.empty())
    complaints->push_back("amber: AMBER_HUD: unknown pane " + unknown +
                          " left out (panes: fps, frametime, compile, errors, warnings; 0 for none)");
  return panes;
}

std::string shown(std::string_view value) {
  std::string s(value.substr(0, 80));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return "\"" + s + (value.size() > 80 ? "...\"" : "\"");
}

// What getenv would give for every setting, in one pass over the
// environment instead of one a setting: the first entry of each name wins.
void environment_values(const char* (&values)[std::size(kSettings)]) {
  static const auto lengths = [] {
    std::array<std::size_t, std::size(kSettings)> n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = std::strlen(kSettings[i].name);
    return n;
  }();
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* e = *entry;
    if (e[0] != 'A' || std::strncmp(e, "AMBER_", 6) != 0) continue;  // most entries fail at the first letter
    for (std::size_t i = 0; i < std::size(kSettings); ++i)
      if (!values[i] && std::strncmp(e, kSettings[i].name, lengths[i]) == 0 && e[lengths[i]] == '=')
        values[i] = e + lengths[i] + 1;
  }
}

}  // namespace

std::span<const SettingInfo> setting_list() { return kSettings; }

Settings parse_settings(const Lookup& lookup, std::vector<std::string>* complaints) {
  Settings s;
  auto value = [&](const char* name) -> std::optional<std::string_view> {
    const char* v = lookup(name);
    if (!v || !*v) return std::nullopt;
    return std::string_view(v);
  };
  auto bad = [&](const char* name, std::string_view v, const char* expected, const char* fallback) {
    complaints->push_back(std::string("amber: ") + name + "=" + shown(v) + " is not " + expected + "; using " +
                          fallback);
  };
  auto switch_setting = [&](const char* name, bool& out) {
    if (auto v = value(name)) {
      if (auto b = parse_switch(*v)) out = *b;
      else bad(name, *v, "1/0/on/off/true/false", out ? "on" : "off");
    }
  };

  if (auto v = value("AMBER_ASSERT")) {
    if (same_ignoring_case(trimmed(*v), "abort")) s.assert_answer = AssertAnswer::abort;
    else if (same_ignoring_case(trimmed(*v), "retry")) s.assert_answer = AssertAnswer::retry;
    else if (same_ignoring_case(trimmed(*v), "ignore")) s.assert_answer = AssertAnswer::ignore;
    else bad("AMBER_ASSERT", *v, "abort, retry or ignore", "the box (or abort without a display)");
  }
  if (auto v = value("AMBER_THREADS")) {
    if (auto n = parse_number(*v, 1, 64)) s.threads = int(*n);
    else bad("AMBER_THREADS", *v, "a number of threads from 1 to 64", "the machine's cores");
  }
  if (auto v = value("AMBER_FRAMES")) {
    if (auto n = parse_number(*v, 0, UINT64_C(1) << 62)) s.frames = *n;
    else bad("AMBER_FRAMES", *v, "a number of frames", "no limit");
  }
  if (auto v = value("AMBER_CAPTURE")) s.capture = std::string(*v);
  switch_setting("AMBER_CAPTURE_HUD", s.capture_hud);
  switch_setting("AMBER_FPS", s.fps);
  if (auto v = value("AMBER_HUD")) s.hud = parse_hud(*v, complaints);
  switch_setting("AMBER_SHADER_BASELINE", s.shader_baseline);
  switch_setting("AMBER_SHADER_JIT", s.shader_jit);
  return s;
}

// The environment is looked at on every call, so that a program (or a test)
// that changes it is followed; it is parsed again only when a value changed,
// and each bad value is named once however often it is read.
Settings settings() {
  struct Cache {
    std::mutex lock;
    bool parsed = false;
    std::vector<std::optional<std::string>> raw;
    Settings value;
    std::set<std::string> named;
  };
  static Cache* cache = new Cache;  // read during exit too
  std::lock_guard guard(cache->lock);
  // Several calls a frame: the environment is compared with what was parsed
  // last, and only copied and parsed again when it differs.
  const char* now[std::size(kSettings)] = {};
  environment_values(now);
  bool same = cache->parsed;
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    if (!same) continue;
    const std::optional<std::string>& was = cache->raw[i];
    if (now[i] ? !was || std::strcmp(now[i], was->c_str()) != 0 : was.has_value()) same = false;
  }
  if (!same) {
    std::vector<std::optional<std::string>> raw;
    raw.reserve(std::size(kSettings));
    for (const char* v : now) raw.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    std::vector<std::string> complaints;
    cache->value = parse_settings([](const char* name) { return std::getenv(name); }, &complaints);
    cache->raw = std::move(raw);
    cache->parsed = true;
    bool said = false;
    for (const std::string& line : complaints) {
      if (cache->named.size() > 256 || !cache->named.insert(line).second) continue;
      std::fprintf(stderr, "%s\n", line.c_str());
      said = true;
    }
    if (said) std::fflush(stderr);
  }
  return cache->value;
}

}  // namespace amber::host
