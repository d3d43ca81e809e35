/*
 * Tests Cmd by running real children (shell scripts, sh, cat, tr, sleep and ffmpeg) and checking
 * exit error texts, stdin and stdout plumbing, descriptor isolation, the nice/ionice rewrite,
 * tracker records, group kills on cancel and deadline, the drain bound and reaping in the
 * destructor. WriteScript puts executable scripts in a temp dir, and LiveGroupMembers scans /proc
 * to see which processes of a group survive. Some tests need ffmpeg on PATH and nice and ionice in
 * /usr/bin.
 */
#include "ffexec/cmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "ffexec/leftovers.h"
#include "support/temp_dir.h"

namespace pellucine::ffexec {
namespace {

using testsupport::TempDir;

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  // The shebang plus mode 0755 lets posix_spawn execute the file directly; the path holds a '/',
  // so Prepare skips the PATH lookup.
  auto p = dir.WriteFile(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

// Processes of group pgid that are still alive (zombies count as gone).
std::vector<pid_t> LiveGroupMembers(pid_t pgid) {
  std::vector<pid_t> out;
  for (const auto& ent : std::filesystem::directory_iterator("/proc")) {
    std::string name = ent.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(ent.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    // The command name in parentheses may itself contain spaces or ')', so fields are parsed only
    // after the last ')': state, ppid, then pgrp.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    // A killed process that is not yet reaped stays listed as a zombie, so 'Z' and 'X' count as
    // gone.
    if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
  }
  return out;
}

TEST(CmdTest, ArgumentHelpers) {
  EXPECT_EQ(FFmpegArgs({}), (std::vector<std::string>{"-nostdin", "-hide_banner", "-loglevel", "error"}));
  EXPECT_EQ(FFmpegArgs({"-i", "x"}).back(), "x");
  for (auto [ms, want] : std::vector<std::pair<int64_t, std::string>>{
           {0, "0.000"}, {1500, "1.500"}, {61234, "61.234"}, {7, "0.007"}, {-1500, "-1.500"}}) {
    EXPECT_EQ(Seconds(ms), want) << ms;
  }
  // Every relative name gets "file:", even one that looks like an option or another protocol.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"/media/a.mkv", "/media/a.mkv"},
           {"-i.mkv", "file:-i.mkv"},
           {"http://x/y.mkv", "file:http://x/y.mkv"},
           {"concat:a|b", "file:concat:a|b"},
           {"a b.mkv", "file:a b.mkv"}}) {
    EXPECT_EQ(PathArg(in), want) << in;
  }
}

TEST(CmdTest, ExitErrorNamesToolAndKeepsTrimmedStderr) {
  TempDir dir;
  struct Case {
    std::string file, body, want;
  };
  std::vector<Case> cases = {
      {"ffmpeg.exe", "exit 3", "ffmpeg exited: exit status 3"},
      {"ffprobe", "printf '  bad input\\nsecond line\\n\\n' >&2; exit 1",
       "ffprobe exited: exit status 1: bad input\nsecond line"},
      {"sig", "kill -9 $$", "sig exited: signal: killed"},
  };
  for (const auto& c : cases) {
    Cmd cmd(core::Context(), WriteScript(dir, c.file, c.body), {});
    auto st = cmd.Run();
    ASSERT_FALSE(st) << c.file;
    EXPECT_EQ(st.error().message(), c.want);
    const auto* ee = st.error().As<ExitError>();
    ASSERT_NE(ee, nullptr);
    // The expected message starts with the tool name, so the text up to its first space must equal
    // ExitError::Name.
    EXPECT_EQ(ee->Name, c.want.substr(0, c.want.find(' ')));
    ASSERT_TRUE(ExitStatusOf(st.error()));
  }
}

TEST(CmdTest, RanOnFileTellsInputFromEnvironment) {
  // Built in the same shape Wait produces, an ExitError wrapping a typed ExitStatus, so RanOnFile
  // goes through ExitStatusOf.
  auto exit_err = [](int code, int sig) {
    ExitStatus st{code, sig, false};
    return core::Error::Typed(ExitError{"ffmpeg", core::Error::Typed(st, "status"), ""}, "ffmpeg exited");
  };
  struct Case {
    std::string name;
    core::Error err;
    std::string tail;
    bool want;
  };
  std::vector<Case> cases = {
      {"plain error", core::Error("fork/exec ffmpeg: no such file"), "", false},
      {"exit 127", exit_err(127, 0), "", false},
      {"exit 126", exit_err(126, 0), "", false},
      {"nice marker", exit_err(1, 0), "nice: cannot set niceness", false},
      {"ionice marker", exit_err(1, 0), "ionice: ioprio_set failed", false},
      {"out of handles", exit_err(1, 0), "x.mkv: Too many open files", false},
      {"invalid data", exit_err(1, 0), "x.mkv: Invalid data found when processing input", true},
      {"killed by a signal", exit_err(-1, SIGKILL), "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RanOnFile(c.err, c.tail), c.want) << c.name;
}

TEST(CmdTest, RealFfmpegOnBrokenInputRanOnFile) {
  TempDir dir;
  // The content is not a readable media file, so ffmpeg should exit 1 after opening it.
  auto bad = dir.WriteFile("broken.mkv", std::string(2048, '\x07'));
  Cmd cmd(core::Context(), "ffmpeg", FFmpegArgs({"-i", PathArg(bad.string()), "-f", "null", "-"}));
  auto st = cmd.Run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(RanOnFile(st.error(), cmd.Tail().String())) << st.error().message();
  EXPECT_NE(st.error().message().find("ffmpeg exited: exit status 1: "), std::string::npos);
}

TEST(CmdTest, OutputReturnsBytesAlsoOnFailure) {
  Cmd ok(core::Context(), "/bin/sh", {"-c", "printf 'a\\nb'"});
  auto [out, st] = ok.Output();
  EXPECT_TRUE(st);
  EXPECT_EQ(out, "a\nb");

  Cmd bad(core::Context(), "/bin/sh", {"-c", "printf partial; printf oops >&2; exit 2"});
  auto [out2, st2] = bad.Output();
  ASSERT_FALSE(st2);
  // Output keeps what the child wrote before failing, while stderr goes only to the tail and the
  // message.
  EXPECT_EQ(out2, "partial");
  EXPECT_EQ(st2.error().message(), "sh exited: exit status 2: oops");
  EXPECT_EQ(bad.Tail().String(), "oops");
}

TEST(CmdTest, StdinFromReaderAndPipes) {
  // Three MiB exceeds a pipe's buffer, so CopyInput must wait on EAGAIN while CopyOutput drains;
  // the single 'q' shows whether bytes were lost or reordered.
  std::string big(3 << 20, 'z');
  big[12345] = 'q';
  StringReader in(big);
  Cmd cat(core::Context(), "cat", {});
  cat.Stdin = &in;
  auto [out, st] = cat.Output();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(out, big);

  Cmd piped(core::Context(), "tr", {"a-z", "A-Z"});
  // Both pipes must be taken before Start; afterwards they fail with "after process started".
  auto w = piped.StdinPipe();
  auto r = piped.StdoutPipe();
  ASSERT_TRUE(w && r);
  ASSERT_TRUE(piped.Start());
  ASSERT_TRUE((*w)->Write("hello pipes"));
  (*w)->Close();
  std::string got;
  char buf[256];
  // The output is read to its end before Wait, as StdoutPipe requires.
  for (;;) {
    auto n = (*r)->Read(buf);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_TRUE(piped.Wait());
  EXPECT_EQ(got, "HELLO PIPES");
  // Wait fires the wake eventfd, so ReadPipe::Read reports the pipe closed instead of blocking.
  EXPECT_FALSE((*r)->Read(buf)) << "reads after Wait report the pipe closed";
}

TEST(CmdTest, ChildGetsOnlyStandardDescriptorsAndWorkingDir) {
  TempDir dir;
  // Without close-on-exec this descriptor would be inherited, unless the spawn's closefrom from 3
  // closes it.
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  std::string script = "[ -e /proc/self/fd/" + std::to_string(leaky) + " ] && echo leaked || echo clean; pwd";
  Cmd cmd(core::Context(), "/bin/sh", {"-c", script});
  cmd.Dir = dir.path().string();
  auto [out, st] = cmd.Output();
  ::close(leaky);
  ASSERT_TRUE(st);
  // The temp dir path may pass through symlinks, so the expected pwd output is the canonical path.
  EXPECT_EQ(out, "clean\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(CmdTest, LowPriorityRunsThroughNiceAndIonice) {
  struct Case {
    bool awaited;
    std::string want;
  };
  // With no arguments nice prints the niceness (15) and ionice prints the class: idle for
  // background runs, best-effort level 7 when awaited.
  for (const auto& c : std::vector<Case>{{false, "15\nidle\n"}, {true, "15\nbest-effort: prio 7\n"}}) {
    Cmd cmd(core::Context(), "/bin/sh", {"-c", "nice; ionice"});
    cmd.LowPriority = true;
    cmd.Awaited = c.awaited;
    auto [out, st] = cmd.Output();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(cmd.Argv().front(), "/usr/bin/nice");
    // nice, "-n" and "15" take indexes 0 to 2, so ionice starts at 3.
    EXPECT_EQ(cmd.Argv()[3], "/usr/bin/ionice");
  }
  Cmd plain(core::Context(), "/bin/sh", {"-c", "nice"});
  auto [out, st] = plain.Output();
  EXPECT_EQ(out, "0\n");
  // Without LowPriority the argv is the bin and args as given.
  EXPECT_EQ(plain.Argv(), (std::vector<std::string>{"/bin/sh", "-c", "nice"}));
}

// Each case fails before a process exists: PATH lookup in Prepare, posix_spawn with ENOENT, or the
// context check in Start; Tracker::Started runs only after a successful spawn, so the directory
// stays empty.
TEST(CmdTest, StartFailuresLeaveNoRecord) {
  TempDir dir;
  auto tracker = Tracker::Open((dir / "processes").string());
  ASSERT_TRUE(tracker);
  Cmd missing(core::Context(), "no-such-tool-here", {});
  missing.Tracking = &*tracker;
  auto st = missing.Start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exec: \"no-such-tool-here\": executable file not found in $PATH");
  Cmd missing_path(core::Context(), (dir / "absent").string(), {});
  missing_path.Tracking = &*tracker;
  st = missing_path.Run();
  ASSERT_FALSE(st);
  // An absolute path skips the lookup, so this failure comes from posix_spawn itself.
  EXPECT_NE(st.error().message().find("no such file or directory"), std::string::npos);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  cancel();
  Cmd cancelled(ctx, "/bin/true", {});
  cancelled.Tracking = &*tracker;
  EXPECT_FALSE(cancelled.Run());
  EXPECT_TRUE(std::filesystem::is_empty(dir / "processes"));
}

TEST(CmdTest, CancelKillsTheWholeGroup) {
  TempDir dir;
  auto tracker = Tracker::Open((dir / "processes").string());
  ASSERT_TRUE(tracker);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  // A shell with a grandchild in the background and ffmpeg producing a
  // never-ending stream in real time.
  Cmd cmd(ctx, "/bin/sh",
          {"-c", "sleep 60 & echo started; exec ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi "
                 "-i anullsrc -f null -"});
  cmd.Tracking = &*tracker;
  auto out = cmd.StdoutPipe();
  ASSERT_TRUE(out);
  ASSERT_TRUE(cmd.Start());
  pid_t pgid = cmd.Pid();
  EXPECT_TRUE(std::filesystem::exists(PidFile((dir / "processes").string(), pgid)));
  char buf[64];
  // Reading "started" proves the shell already forked the sleeper before group members are
  // counted.
  auto n = (*out)->Read(buf);
  ASSERT_TRUE(n && *n > 0);
  // At least the sleeper and the shell (replaced by ffmpeg through exec) share the group.
  EXPECT_GE(LiveGroupMembers(pgid).size(), 2u);

  cancel();
  auto st = cmd.Wait();
  ASSERT_FALSE(st);
  // The name comes from the bin, "/bin/sh", not from the exec'd ffmpeg.
  EXPECT_EQ(st.error().message(), "sh exited: signal: killed");
  EXPECT_TRUE(RanOnFile(st.error(), cmd.Tail().String()));
  // The grandchild got the same SIGKILL; give the kernel a moment to tear it down.
  for (int i = 0; i < 200 && !LiveGroupMembers(pgid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(LiveGroupMembers(pgid).empty());
  // Wait calls Tracker::Exited, which should remove the pid file.
  EXPECT_FALSE(std::filesystem::exists(PidFile((dir / "processes").string(), pgid)));
}

TEST(CmdTest, DeadlineEndsTheRunOnTime) {
  // A long-lived deadline registered first must not delay a shorter one.
  auto [slow_ctx, slow_cancel] = core::Context::WithTimeout(core::Context(), std::chrono::minutes(5));
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context(), std::chrono::milliseconds(100));
  Cmd cmd(ctx, "sleep", {"30"});
  auto started = std::chrono::steady_clock::now();
  auto st = cmd.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "sleep exited: signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  Cmd late(ctx, "/bin/true", {});
  // Start refuses a context whose deadline has already passed, so nothing is spawned.
  EXPECT_FALSE(late.Run()) << "no start past the deadline";
  cancel();
  slow_cancel();
}

TEST(CmdTest, DrainBoundStopsWaitingForEscapedHolders) {
  // setsid moves the sleeper out of the group; it still holds standard output.
  Cmd cmd(core::Context(), "/bin/sh", {"-c", "setsid sleep 30 & echo $!"});
  cmd.DrainBound = std::chrono::milliseconds(200);
  StringWriter out;
  cmd.Stdout = &out;
  auto started = std::chrono::steady_clock::now();
  auto st = cmd.Run();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(st);
  // The shell exits 0, but the pipe stays held past the 200 ms bound, so Wait reports the expired
  // drain.
  EXPECT_EQ(st.error().message(), "exec: WaitDelay expired before I/O complete");
  EXPECT_LT(took, std::chrono::seconds(3));
  // The escaped sleeper is outside the group, so the test kills it by pid.
  std::string text = out.Take();
  ASSERT_FALSE(text.empty());
  ::kill(std::stoi(text), SIGKILL);
}

TEST(CmdTest, DestroyingAStartedCmdReapsIt) {
  pid_t pid;
  {
    Cmd cmd(core::Context(), "sleep", {"30"});
    ASSERT_TRUE(cmd.Start());
    pid = cmd.Pid();
  }
  // The destructor sent SIGKILL to the group and reaped the child through Wait, so probing the pid
  // with signal 0 fails.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace pellucine::ffexec
