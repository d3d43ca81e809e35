// An ffprobe for tests: a script that notes each run ("<pid> <arguments>", one
// line each) in the file "calls" of a folder and then runs the real ffprobe;
// a gated one first waits for the file "go" there (at most a minute), so a
// test can hold a run while it looks at what else happens.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pellucine::playback {

inline std::string ScriptedFFprobe(const std::filesystem::path& dir, bool gated) {
  auto script = dir / "ffprobe.sh";
  std::ofstream f(script);
  f << "#!/bin/sh\n"
    << "echo \"$$ $*\" >> '" << (dir / "calls").string() << "'\n";
  if (gated) {
    f << "i=0\n"
      << "while [ ! -e '" << (dir / "go").string() << "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n";
  }
  f << "exec ffprobe \"$@\"\n";
  f.close();
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  return script.string();
}

inline std::vector<std::string> Calls(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::ifstream f(dir / "calls");
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// Polls (for at most thirty seconds) until the script has been run n times.
inline bool WaitCalls(const std::filesystem::path& dir, size_t n) {
  for (int i = 0; i < 3000; ++i) {
    if (Calls(dir).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace pellucine::playback
