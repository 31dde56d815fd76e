// torvex-board-sim: plays the evaluation board on a pseudo-terminal until
// SIGINT or SIGTERM. The first line on stdout is the device to open.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "BoardSim.h"

namespace torvex {

namespace {

const char Usage[] =
    "Usage: torvex-board-sim [options]\n"
    "Emulates the evaluation board on a pseudo-terminal and prints its device\n"
    "path as the first line on stdout; runs until SIGINT or SIGTERM.\n"
    "  --silent               answer nothing\n"
    "  --silent-after N       answer N requests, then nothing\n"
    "  --wrong-id             identify as \"DI910 V3.0\"\n"
    "  --id-prefix            put one extra byte before the identification\n"
    "  --id TEXT              identify as TEXT, as another board model would\n"
    "  --velocity-bits N      report the actual velocity in N bits (default 12)\n"
    "  --chunk N              send replies in pieces of N bytes\n"
    "  --chunk-delay MS       pause between the pieces\n"
    "  --surplus N            append N extra bytes to each reply\n"
    "  --reply-delay MS       wait before each reply\n"
    "  --load-silent          leave load queries unanswered\n"
    "  --never-settle         the actual velocity never reaches the target\n"
    "  --ramp-step N          velocity change per poll (default 32)\n"
    "  --hangup-after N       answer N requests, then unplug\n"
    "  --pace                 time bytes as on a 19200 baud line\n"
    "  --latency-timer MS     hand each reply over at the next multiple of MS,\n"
    "                         as a USB serial adapter's latency timer does\n"
    "  --link PATH            also make PATH a symbolic link to the device; refused\n"
    "                         while PATH is a file or a link to a device that exists\n"
    "  --log                  print each request with a timestamp to stderr\n"
    "  --version              print the version and exit\n"
    "  -h, --help             print this text and exit\n";

// The defaults describe a board without faults. For the two options that count requests, off is -1
// because 0 has a meaning of its own: --silent-after 0 answers nothing from the first request on.
// For chunks, surplus bytes and delays, 0 is off.
struct TOptions {
  bool Silent = false;
  int SilentAfter = -1;
  boardsim::TIdentification Identification = boardsim::TIdentification::Correct;
  int ChunkBytes = 0;
  int ChunkDelayMs = 0;
  int Surplus = 0;
  int ReplyDelayMs = 0;
  bool LoadSilent = false;
  bool NeverSettle = false;
  int RampStep = boardsim::DefaultRampStep;
  int HangUpAfter = -1;
  bool Pace = false;
  int LatencyTimerMs = 0;
  std::string IdentificationText;
  int VelocityBits = boardsim::DefaultVelocityBits;
  std::string Link;
  bool Log = false;
};

// Accepts a plain decimal number and nothing around it: "12" passes, while "12x", " 12", an empty
// text and a value too large for int fail. "-1" parses but is refused by the range check; `out`
// has been overwritten by then, so callers must not use it after false.
bool ParseCount(const char *text, int &out) {
  const std::string_view s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= 0;
}

// Returns false, with a message printed, when the command line is wrong.
bool ParseOptions(int argc, char **argv, TOptions &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Takes the argument after the option. `i` is captured by reference, so stepping it here makes
    // the loop skip the number; on failure it stays put and argv[i] still names the option in the
    // message.
    auto count = [&](int &out) {
      if (i + 1 < argc && ParseCount(argv[i + 1], out)) {
        ++i;
        return true;
      }
      std::fprintf(stderr, "torvex-board-sim: %s needs a number >= 0\n", argv[i]);
      return false;
    };
    if (arg == "--silent")
      o.Silent = true;
    else if (arg == "--silent-after") {
      if (!count(o.SilentAfter)) return false;
    } else if (arg == "--wrong-id")
      o.Identification = boardsim::TIdentification::VersionZero;
    else if (arg == "--id-prefix")
      o.Identification = boardsim::TIdentification::Prefixed;
    else if (arg == "--id" && i + 1 < argc)
      o.IdentificationText = argv[++i];
    else if (arg == "--velocity-bits") {
      if (!count(o.VelocityBits)) return false;
      // Two bits are the least that hold a sign and a value bit; sixteen are what R2 and R3 of a
      // reply can carry together.
      if (o.VelocityBits < 2 || o.VelocityBits > 16) {
        std::fprintf(stderr, "torvex-board-sim: --velocity-bits needs 2..16\n");
        return false;
      }
    } else if (arg == "--chunk") {
      if (!count(o.ChunkBytes)) return false;
    } else if (arg == "--chunk-delay") {
      if (!count(o.ChunkDelayMs)) return false;
    } else if (arg == "--surplus") {
      if (!count(o.Surplus)) return false;
    } else if (arg == "--reply-delay") {
      if (!count(o.ReplyDelayMs)) return false;
    } else if (arg == "--load-silent")
      o.LoadSilent = true;
    else if (arg == "--never-settle")
      o.NeverSettle = true;
    else if (arg == "--ramp-step") {
      if (!count(o.RampStep)) return false;
    } else if (arg == "--hangup-after") {
      if (!count(o.HangUpAfter)) return false;
    } else if (arg == "--pace")
      o.Pace = true;
    else if (arg == "--latency-timer") {
      if (!count(o.LatencyTimerMs)) return false;
    } else if (arg == "--log")
      o.Log = true;
    else if (arg == "--link" && i + 1 < argc)
      o.Link = argv[++i];
    else if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      // Leaves from within the parser, before a board or link exists. Options further right are
      // not looked at, but a wrong one further left has already ended the run with an error.
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("torvex-board-sim %s\n", TORVEX_FILE_VERSION);
      std::exit(0);
    } else {
      std::fprintf(stderr, "torvex-board-sim: unknown option %s\n%s", argv[i], Usage);
      return false;
    }
  }
  return true;
}

// Must run before Start(), so that the very first request already meets the chosen faults. The
// counted ones start counting at these calls, which makes N cover requests from the beginning of
// the session.
void Apply(const TOptions &o, boardsim::TBoardSim &sim) {
  sim.SetSilent(o.Silent);
  sim.SetSilentAfter(o.SilentAfter);
  sim.SetIdentification(o.Identification);
  sim.SetIdentificationText(o.IdentificationText);
  sim.SetVelocityBits(o.VelocityBits);
  sim.SetChunking(o.ChunkBytes, o.ChunkDelayMs);
  sim.SetSurplusBytes(o.Surplus);
  sim.SetReplyDelayMs(o.ReplyDelayMs);
  sim.SetLoadQueriesSilent(o.LoadSilent);
  sim.SetNeverSettle(o.NeverSettle);
  sim.SetRampStep(o.RampStep);
  sim.SetHangUpAfter(o.HangUpAfter);
  sim.SetPacing(o.Pace);
  sim.SetLatencyTimer(o.LatencyTimerMs);
  sim.SetTrace(o.Log);
}

// Another emulator's link is kept: a second emulator at the same path would
// take the port away from whoever uses the first. Only a dangling link, left
// by an emulator that was killed, is replaced; never a real file.
bool MakeLink(const std::string &link, const std::string &target) {
  struct stat st {};
  // lstat() examines the link itself and stat() below follows it. A path that passes the first and
  // fails the second is a link whose target cannot be reached, for instance /dev/pts/5 after its
  // emulator has ended.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "torvex-board-sim: %s exists and is not a symbolic link\n",
                   link.c_str());
      return false;
    }
    if (stat(link.c_str(), &st) == 0) {
      std::fprintf(stderr, "torvex-board-sim: %s already links to a device that exists\n",
                   link.c_str());
      return false;
    }
    // The result needs no check: if the old link could not be removed, symlink() fails because the
    // path exists, and that error is reported.
    unlink(link.c_str());
  }
  // symlink() never replaces: a link made meanwhile by another emulator wins.
  if (symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "torvex-board-sim: cannot link %s: %s\n", link.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Removes the link only while it still points at this emulator's device.
void RemoveLink(const std::string &link, const std::string &target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  // readlink() adds no terminating NUL, so the length has to come from `n`. It is -1 when the path
  // is gone or is no link, and then nothing is removed.
  if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char **argv) {
  TOptions options;
  // Exit status 2 means a wrong command line; 1 means that the board could not start or the link
  // could not be made.
  if (!ParseOptions(argc, argv, options)) return 2;

  // Signals are blocked before the board thread exists, so only sigwait()
  // below takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the signal mask of its creator, so this has to precede Start(). If the
  // board thread had SIGTERM unblocked, the signal's default action could end the process before
  // RemoveLink() runs.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  boardsim::TBoardSim sim;
  Apply(options, sim);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "torvex-board-sim: %s\n", error.c_str());
    return 1;
  }
  // Fetched once and kept, because RemoveLink() compares against it after Stop().
  const std::string device = sim.DevicePath();
  // The link is made before the path is printed, so a script that waits for the first line can
  // open either name at once.
  if (!options.Link.empty() && !MakeLink(options.Link, device)) return 1;
  std::printf("%s\n", device.c_str());
  // Output to a pipe is buffered in full; without the flush a waiting reader would not see the
  // path until the emulator ends.
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  sim.Stop();
  if (!options.Link.empty()) RemoveLink(options.Link, device);
  return 0;
}
