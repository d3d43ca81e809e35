/*
 * Builds small media files for tests by turning a ClipSpec into one ffmpeg command line. Video and
 * audio come from lavfi sources, while subtitles and chapters come from scratch files written next
 * to the output. Cover art becomes either a Matroska attachment or an extra single-frame PNG
 * stream. RunFFmpeg spawns ffmpeg with stdin and stdout on /dev/null and stderr captured to a
 * scratch file, and that text goes into the thrown error. MakeClip removes its scratch files after
 * the run, whether it succeeds or throws.
 */
#include "support/media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The test's own environment is handed to ffmpeg unchanged, so PATH and locale settings carry
// over.
extern char** environ;

namespace pellucine::testsupport {

namespace {

std::string ReadAll(const std::filesystem::path& p) {
  // Binary mode returns ffmpeg's error output byte for byte.
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Escapes a value for an ffmetadata file.
std::string MetaEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A backslash goes before each character ffmetadata treats as special, so the title "a=b" is
    // written as "a\=b".
    if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Default stream formatting keeps whole numbers short: 2 gives "2" and 1.5 gives "1.5".
std::string Num(double v) {
  std::ostringstream ss;
  ss << v;
  return ss.str();
}

std::filesystem::path ScratchName(const std::filesystem::path& dir, const std::string& what) {
  static std::atomic<int> counter{0};
  // The pid and the atomic counter keep names apart across processes and threads, as in
  // ".media-4242-0-stderr"; the leading dot hides them from directory listings.
  return dir / (".media-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + what);
}

}  // namespace

void RunFFmpeg(const std::vector<std::string>& args) {
  // -nostdin stops ffmpeg from reading the terminal, and -y lets it overwrite an existing output.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // The pointers point into argv's strings, which stay unchanged until the spawn has copied them.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  auto err_path = ScratchName(std::filesystem::temp_directory_path(), "stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptors from 3 up are closed in the child, so ffmpeg inherits none of the test's sockets
  // or pipes.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  // posix_spawnp searches PATH for ffmpeg; rc is an errno value rather than -1.
  int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("start ffmpeg: " + std::string(strerror(rc)));
  int status = 0;
  // waitpid is retried when a signal interrupts it, so status always comes from the child's actual
  // exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The error output is read before the scratch file is removed, on success as well as failure.
  std::string err = ReadAll(err_path);
  std::filesystem::remove(err_path);
  // A child killed by a signal counts as a failure, just like a non-zero exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("ffmpeg failed: " + cmd + "\n" + err);
  }
}

// Inputs collect in `in` and output options in `map`; `input` is the next ffmpeg input index, so
// every -map names the input that was just added.
std::filesystem::path MakeClip(const std::filesystem::path& dir, const std::string& name, const ClipSpec& spec) {
  const auto out = dir / name;
  const std::string ext = out.extension().string();
  const bool matroska = ext == ".mkv" || ext == ".mka" || ext == ".webm";
  const std::string dur = Num(spec.seconds);
  std::vector<std::filesystem::path> scratch;

  std::vector<std::string> in;   // inputs
  std::vector<std::string> map;  // output options
  int input = 0;

  if (!spec.video_codec.empty()) {
    // The default spec gives "testsrc2=size=64x36:rate=25:duration=2", and video is always input 0
    // when it is present.
    in.insert(in.end(), {"-f", "lavfi", "-i",
                         "testsrc2=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                             ":rate=" + std::to_string(spec.fps) + ":duration=" + dur});
    map.insert(map.end(), {"-map", std::to_string(input++) + ":v", "-c:v:0", spec.video_codec});
    if (spec.video_codec == "libx264" || spec.video_codec == "libx265") map.insert(map.end(), {"-preset:v:0", "ultrafast"});
    if (spec.video_codec == "libx265") map.insert(map.end(), {"-x265-params", "log-level=none"});
    if (spec.gop > 0) map.insert(map.end(), {"-g:v:0", std::to_string(spec.gop)});
    if (!spec.pix_fmt.empty()) map.insert(map.end(), {"-pix_fmt:v:0", spec.pix_fmt});
    if (!spec.color_transfer.empty()) {
      map.insert(map.end(), {"-color_trc", spec.color_transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
    }
    if (spec.interlaced) {
      map.insert(map.end(), {"-filter:v:0", "setfield=tff", "-flags:v:0", "+ilme+ildct", "-x264opts", "interlaced=1"});
    }
    if (!spec.video_tag.empty()) map.insert(map.end(), {"-tag:v:0", spec.video_tag});
    map.insert(map.end(), {"-disposition:v:0", "default"});
  }

  for (size_t i = 0; i < spec.audio.size(); ++i) {
    const auto& a = spec.audio[i];
    const std::string n = std::to_string(i);
    in.insert(in.end(), {"-f", "lavfi", "-i",
                         "sine=frequency=" + std::to_string(220 * (i + 1)) + ":sample_rate=48000:duration=" + dur});
    map.insert(map.end(), {"-map", std::to_string(input++) + ":a", "-c:a:" + n, a.codec, "-ac:a:" + n,
                           std::to_string(a.channels)});
    if (!a.language.empty()) map.insert(map.end(), {"-metadata:s:a:" + n, "language=" + a.language});
    if (!a.title.empty()) map.insert(map.end(), {"-metadata:s:a:" + n, "title=" + a.title});
    std::string disp;
    if (a.is_default) disp += "+default";
    if (a.commentary) disp += "+comment";
    if (a.descriptive) disp += "+visual_impaired";
    // Flags are joined with '+' and the first '+' is dropped, so default plus commentary gives
    // "default+comment"; no flags gives "0", a track with no disposition.
    map.insert(map.end(), {"-disposition:a:" + n, disp.empty() ? "0" : disp.substr(1)});
  }

  if (!spec.subtitles.empty()) {
    // One SRT file serves every subtitle track, but each track opens it as its own input, so each
    // has its own index.
    auto srt = ScratchName(dir, "subs.srt");
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:01,500\nWorld\n\n";
    scratch.push_back(srt);
    for (size_t i = 0; i < spec.subtitles.size(); ++i) {
      const auto& s = spec.subtitles[i];
      const std::string n = std::to_string(i);
      in.insert(in.end(), {"-i", srt.string()});
      map.insert(map.end(), {"-map", std::to_string(input++) + ":s", "-c:s:" + n, s.codec});
      if (!s.language.empty()) map.insert(map.end(), {"-metadata:s:s:" + n, "language=" + s.language});
      if (!s.title.empty()) map.insert(map.end(), {"-metadata:s:s:" + n, "title=" + s.title});
      std::string disp;
      if (s.is_default) disp += "+default";
      if (s.forced) disp += "+forced";
      map.insert(map.end(), {"-disposition:s:" + n, disp.empty() ? "0" : disp.substr(1)});
    }
  }

  if (!spec.chapters.empty()) {
    auto meta = ScratchName(dir, "chapters.txt");
    std::ofstream f(meta);
    f << ";FFMETADATA1\n";
    for (const auto& c : spec.chapters) {
      // TIMEBASE 1/1000 lets start_ms and end_ms be written as they are.
      f << "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << c.start_ms << "\nEND=" << c.end_ms << "\ntitle=" << MetaEscape(c.title)
        << "\n";
    }
    f.close();
    scratch.push_back(meta);
    in.insert(in.end(), {"-i", meta.string()});
    map.insert(map.end(), {"-map_chapters", std::to_string(input++)});
  }

  if (spec.cover_art && matroska) {
    // Matroska keeps cover art as an image attachment.
    auto cover = ScratchName(dir, "cover.png");
    // The cover is rendered by a separate ffmpeg run first; -attach is not an input, so `input`
    // stays the same.
    RunFFmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1", cover.string()});
    scratch.push_back(cover);
    map.insert(map.end(), {"-attach", cover.string(), "-metadata:s:t:0", "mimetype=image/png", "-metadata:s:t:0",
                           "filename=cover.png"});
  } else if (spec.cover_art) {
    // Outside Matroska the cover is an extra video stream: output video index 1 after a real video
    // stream, otherwise 0.
    const std::string n = spec.video_codec.empty() ? "0" : "1";
    in.insert(in.end(), {"-f", "lavfi", "-i", "color=c=red:size=32x32:duration=0.04"});
    map.insert(map.end(), {"-map", std::to_string(input++) + ":v", "-c:v:" + n, "png", "-frames:v:" + n, "1",
                           "-disposition:v:" + n, "attached_pic"});
  }

  for (const auto& [k, v] : spec.tags) map.insert(map.end(), {"-metadata", k + "=" + v});

  // All inputs come first, then the output options, then the output path last, which is the order
  // ffmpeg reads them in.
  std::vector<std::string> args = in;
  args.insert(args.end(), map.begin(), map.end());
  args.push_back(out.string());
  try {
    RunFFmpeg(args);
  } catch (...) {
    // Scratch files are removed before the error is rethrown unchanged.
    for (const auto& p : scratch) std::filesystem::remove(p);
    throw;
  }
  for (const auto& p : scratch) std::filesystem::remove(p);
  return out;
}

}  // namespace pellucine::testsupport
