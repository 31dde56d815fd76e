// Cadence and CPU use of a profiling run against the board emulator.
// Usage: bench-run [velocities] [--pace] [--latency-timer MS] [--full] [--window] [--no-guard]
// (default 120 velocities from 100 up; --pace makes the emulator keep the
// timing of a real 19200 baud line; --latency-timer makes it hold each reply
// to the next multiple of MS, as a USB adapter's latency timer does (16 ms
// is the common default, about 1 ms in low-latency mode); --full sweeps the
// whole range -2047 to 2047, about 14 minutes; --window clicks Start in the
// main window, offscreen, instead of running the session alone; --no-guard
// runs without the motor guard, to see what the guard costs)
//
// The figures are set against the floor of these options: the least time a
// sample can take with no time of the tool's own (see FloorPerSampleMs),
// with the round trip of one exchange measured on the same link before the
// sweep.
// The cadence is taken from the emulator's log, from the second sample's
// velocity to the last one's, so the programming before the first sample
// and its longer ramp do not count; the time per sample over the whole run
// is shown beside it. The CPU time of the tool is its (main) thread's; the
// emulator runs in a thread of the same process.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BoardSim.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "link/BoardProtocol.h"
#include "link/EventWait.h"
#include "link/MotorGuard.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One byte of 8N1 at 19200 baud: ten bit times.
constexpr double ByteMs = 10.0 / 19.2;

// The least time a steady sample can take, with no time of the tool's own:
// its 13 exchanges (the velocity written and read back twice, 5 bytes out
// and 4 back each; ten load queries, 1 out and 4 back) and its 11 waits
// (17 ms, then 18 ms after each load query). A wait ends just past its limit
// on the monotonic clock. Paced, every byte is on the wire for ByteMs. Each
// exchange also takes its turnaround: what its round trip through the
// pseudo-terminal and the emulator takes beyond its bytes on the wire,
// measured on the same link (datagramMs, loadMs). Behind a latency timer a
// reply is held to the adapter's next tick after it is complete, at
// gridMs + k * latencyMs, so the mean over many samples is the floor.
struct TTurnaround {
  double DatagramMs = 0;  // a velocity written or read: 5 bytes out, 4 back
  double LoadMs = 0;      // a load query: 1 byte out, 4 back
};

double FloorPerSampleMs(bool pace, int latencyMs, double gridMs, TTurnaround turn) {
  const double byteMs = pace ? ByteMs : 0.0;
  double t = 0;
  const auto exchange = [&](int sent, int received, double turnMs) {
    t += (sent + received) * byteMs + turnMs;
    if (latencyMs > 0) t = gridMs + (std::floor((t - gridMs) / latencyMs) + 1) * latencyMs;
  };
  const auto wait = [&](int limitMs) { t += limitMs; };
  const auto sample = [&] {
    for (int i = 0; i < 3; ++i) exchange(5, 4, turn.DatagramMs);
    wait(17);
    for (int i = 0; i < 10; ++i) {
      exchange(1, 4, turn.LoadMs);
      wait(18);
    }
  };
  for (int i = 0; i < 100; ++i) sample();
  const double from = t;
  constexpr int Samples = 1000;
  for (int i = 0; i < Samples; ++i) sample();
  return (t - from) / Samples;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The round trip of single exchanges as the sweep makes them, through the
// real serial code: each after an idle wait of 18 ms, as most exchanges of
// a sample follow one. Medians in ms; false when the board did not answer.
bool MeasureRoundTrips(TBoardLink &link, double *datagramMs, double *loadMs) {
  TMotorController controller(link, link.Model(), 0);
  std::vector<double> datagrams, loads;
  constexpr int Rounds = 41;
  try {
    for (int i = 0; i < Rounds; ++i) {
      PumpUntil(18, [] { return false; });
      QElapsedTimer exchange;
      exchange.start();
      controller.ReadActualVelocity();
      datagrams.push_back(double(exchange.nsecsElapsed()) / 1e6);
      PumpUntil(18, [] { return false; });
      exchange.start();
      if (controller.ReadLoad() < 0) return false;
      loads.push_back(double(exchange.nsecsElapsed()) / 1e6);
    }
  } catch (const ETimeout &) {
    return false;
  }
  *datagramMs = Median(datagrams);
  *loadMs = Median(loads);
  return true;
}

// The times at which the emulator took in each velocity written (register
// 5 of either motor), in ms since its start.
std::vector<double> VelocityWritesMs(const boardsim::TBoardSim &sim) {
  std::vector<double> at;
  for (const boardsim::TRequest &r : sim.Requests())
    if (r.Bytes.size() == 5 && r.Bytes[0] == '#' && (r.Bytes[1] & 0x1F) == 0x0A)
      at.push_back(std::chrono::duration<double, std::milli>(r.At - sim.StartTime()).count());
  return at;
}

// The intervals between successive load queries with no other request
// between them, in ms: each is a load query's round trip, the 18 ms wait
// and whatever passes between the wait's end and the next request.
std::vector<double> LoadQueryIntervalsMs(const boardsim::TBoardSim &sim) {
  std::vector<double> intervals;
  const std::vector<boardsim::TRequest> log = sim.Requests();
  for (size_t i = 1; i < log.size(); ++i) {
    const auto isLoadQuery = [](const boardsim::TRequest &r) {
      return r.Bytes.size() == 1 && r.Bytes[0] == uint8_t(LoadQueryByte);
    };
    if (isLoadQuery(log[i - 1]) && isLoadQuery(log[i]))
      intervals.push_back(
          std::chrono::duration<double, std::milli>(log[i].At - log[i - 1].At).count());
  }
  return intervals;
}

// A sample's stretches in the emulator's log, medians over the steady
// samples in ms: from its velocity write to its first load query (three
// exchanges and the 17 ms wait), and from its last load query to the next
// sample's velocity write (a load query, the 18 ms wait and the work between
// samples).
struct TStretches {
  double ToFirstLoadMs = 0;
  double FromLastLoadMs = 0;
};

TStretches SampleStretches(const boardsim::TBoardSim &sim) {
  const std::vector<boardsim::TRequest> log = sim.Requests();
  const auto ms = [](const boardsim::TRequest &from, const boardsim::TRequest &to) {
    return std::chrono::duration<double, std::milli>(to.At - from.At).count();
  };
  const auto isVelocityWrite = [](const boardsim::TRequest &r) {
    return r.Bytes.size() == 5 && r.Bytes[0] == '#' && (r.Bytes[1] & 0x1F) == 0x0A;
  };
  const auto isLoadQuery = [](const boardsim::TRequest &r) {
    return r.Bytes.size() == 1 && r.Bytes[0] == uint8_t(LoadQueryByte);
  };
  std::vector<size_t> writes;
  for (size_t i = 0; i < log.size(); ++i)
    if (isVelocityWrite(log[i])) writes.push_back(i);
  std::vector<double> toFirst, fromLast;
  // The first sample ramps up from standstill and the last write is the stop.
  for (size_t w = 1; w + 2 < writes.size(); ++w) {
    size_t first = writes[w], last = writes[w + 1];
    while (first < writes[w + 1] && !isLoadQuery(log[first])) ++first;
    while (last > writes[w] && !isLoadQuery(log[last])) --last;
    if (first >= writes[w + 1] || last <= writes[w]) continue;
    toFirst.push_back(ms(log[writes[w]], log[first]));
    fromLast.push_back(ms(log[last], log[writes[w + 1]]));
  }
  return {Median(toFirst), Median(fromLast)};
}

}  // namespace

// The adapter's low-latency state is the link's own.
struct torvex::TSessionTestAccess {
  static TBoardLink &Link(TProfilingSession &s) { return s.link_; }
};

int main(int argc, char **argv) {
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || std::strcmp(argv[i], "--window") == 0;
  if (window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app = window ? std::make_unique<QApplication>(argc, argv)
                                                 : std::make_unique<QCoreApplication>(argc, argv);
  int velocities = 120;
  int latencyTimerMs = 0;
  bool pace = false, full = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0)
      continue;
    else if (std::strcmp(argv[i], "--pace") == 0)
      pace = true;
    else if (std::strcmp(argv[i], "--latency-timer") == 0 && i + 1 < argc)
      latencyTimerMs = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--full") == 0)
      full = true;
    else if (std::strcmp(argv[i], "--no-guard") == 0)
      TMotorGuard::SetProgram(QStringLiteral("/nonexistent/torvex-motor-guard"));
    else
      velocities = std::atoi(argv[i]);
  }

  boardsim::TBoardSim sim;
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "board emulator: %s\n", error.c_str());
    return 1;
  }
  sim.SetPacing(pace);
  // The latency timer is set once the round trips have been measured: its
  // holds are a part of the floor of their own.
  const QString device = QString::fromStdString(sim.DevicePath());
  // The window's own session, or one driven directly as the command line does.
  QTemporaryDir settingsDir;
  std::unique_ptr<TFormTorvexProfiler> form;
  std::unique_ptr<TProfilingSession> ownSession;
  if (window) {
    form = std::make_unique<TFormTorvexProfiler>(settingsDir.filePath(QStringLiteral("bench.ini")));
    {
      TPortMap ports = form->Session().PortMap();
      ports.Devices[0] = device;
      form->Session().SetPortMap(ports);
    }
  } else {
    ownSession = std::make_unique<TProfilingSession>();
  }
  TProfilingSession &session = window ? form->Session() : *ownSession;
  if (window) {
    form->findChild<QComboBox *>(QStringLiteral("CbCOM"))->setCurrentIndex(0);
    form->findChild<QPushButton *>(QStringLiteral("BtnOpen"))->click();
    QElapsedTimer detecting;
    detecting.start();
    while (!session.BoardFound() && detecting.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!session.BoardFound()) return 1;
  } else {
    TPortMap ports;
    ports.Devices[0] = device;
    session.SetPortMap(ports);
    // Opening the port, with the guard's start when there is one: the median
    // of a few openings.
    std::vector<double> openMs;
    for (int i = 0; i < 21; ++i) {
      session.ClosePort();
      QElapsedTimer opening;
      opening.start();
      if (!session.OpenPort(QStringLiteral("COM1"))) return 1;
      openMs.push_back(double(opening.nsecsElapsed()) / 1e6);
    }
    std::sort(openMs.begin(), openMs.end());
    std::printf("port opening            %.2f ms median (%.2f to %.2f), guard %s\n",
                openMs[openMs.size() / 2], openMs.front(), openMs.back(),
                session.GuardRunning() ? "running" : "none");
    // A run first waits for a freshly opened line to fall quiet unless the
    // board has identified itself; that is no part of the time per sample.
    QElapsedTimer detecting;
    detecting.start();
    while (!session.BoardFound() && detecting.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!session.BoardFound()) return 1;
  }

  // One exchange's round trip on this link, as the sweep's exchanges take
  // it: measured before the sweep, in this process.
  double datagramRoundTripMs = 0, loadRoundTripMs = 0;
  if (!MeasureRoundTrips(TSessionTestAccess::Link(session), &datagramRoundTripMs,
                         &loadRoundTripMs)) {
    std::fprintf(stderr, "the board did not answer the round-trip exchanges\n");
    return 1;
  }
  sim.SetLatencyTimer(latencyTimerMs);
  const double wireByteMs = pace ? ByteMs : 0.0;
  const TTurnaround turn{datagramRoundTripMs - 9 * wireByteMs, loadRoundTripMs - 5 * wireByteMs};

  const TProfile &profile = session.Profile();

  TRunParameters p;
  p.VStart = full ? -2047 : 100;
  p.VEnd = full ? 2047 : std::min(2047, 100 + velocities - 1);
  velocities = p.VEnd - p.VStart + 1;

  QElapsedTimer wall;
  wall.start();
  const double cpu0 = CpuSeconds();
  const double toolCpu0 = ThreadCpuSeconds();
  if (window) {
    form->findChild<TSpinEdit *>(QStringLiteral("EditVStart"))->SetValue(p.VStart);
    form->findChild<TSpinEdit *>(QStringLiteral("EditVEnd"))->SetValue(p.VEnd);
    form->findChild<QPushButton *>(QStringLiteral("BtnStart"))->click();
  } else {
    const TRunResult result = session.Run(p);
    if (result.Outcome != TRunOutcome::Completed)
      std::fprintf(stderr, "the run ended early (outcome %d)\n", int(result.Outcome));
  }
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double toolCpu = ThreadCpuSeconds() - toolCpu0;
  const double cpu = CpuSeconds() - cpu0;

  // The adapter's ticks lie at whole milliseconds from the emulator's start,
  // which need not be a whole millisecond of the tool's clock.
  const double startMs =
      std::chrono::duration<double, std::milli>(sim.StartTime().time_since_epoch()).count();
  const double gridMs = latencyTimerMs > 0 ? std::fmod(startMs, latencyTimerMs) : 0.0;
  const double waitsMs = FloorPerSampleMs(false, 0, 0, {});
  const double wireMs = FloorPerSampleMs(pace, 0, 0, {}) - waitsMs;
  const double roundTripsMs = FloorPerSampleMs(pace, 0, 0, turn) - waitsMs - wireMs;
  const double floorMs = FloorPerSampleMs(pace, latencyTimerMs, gridMs, turn);
  const double perSample = seconds * 1000.0 / profile.Count();
  const std::vector<double> writes = VelocityWritesMs(sim);
  const int steady = std::min<int>(profile.Count(), int(writes.size())) - 2;
  const double cadence = steady > 0 ? (writes[size_t(steady) + 1] - writes[1]) / steady : 0.0;

  std::printf("front-end               %s\n",
              window ? "the window (offscreen), Start clicked" : "the session alone");
  std::printf("line timing             %s\n",
              pace ? "19200 baud 8N1 (paced)" : "unpaced pseudo-terminal");
  if (latencyTimerMs > 0)
    std::printf("adapter latency timer   %d ms (each reply held to its next tick)\n",
                latencyTimerMs);
  else
    std::printf("adapter latency timer   none\n");
  std::printf("low-latency mode        %s\n",
              TSessionTestAccess::Link(session).Comm32().LowLatency() == TLowLatency::Refused
                  ? "refused by the device (a pseudo-terminal has none)"
                  : "on");
  std::printf("samples recorded        %d\n", profile.Count());
  std::printf("floor per sample        %.2f ms\n", floorMs);
  std::printf(
      "  the waits             %.2f ms (17 + 10 x 18 ms, each ending just past its limit)\n",
      waitsMs);
  if (pace)
    std::printf("  the wire adds         %.2f ms (77 bytes: 3 x 9 + 10 x 5 at 19200 baud 8N1)\n",
                wireMs);
  std::printf("  13 round trips add    %.2f ms (3 x %.3f + 10 x %.3f ms%s)\n", roundTripsMs,
              turn.DatagramMs, turn.LoadMs, pace ? " beyond their bytes on the wire" : "");
  std::printf(
      "    measured            a velocity read %.3f ms, a load query %.3f ms "
      "(medians of 41 single exchanges before the sweep, each after an 18 ms wait)\n",
      datagramRoundTripMs, loadRoundTripMs);
  if (latencyTimerMs > 0)
    std::printf("  the latency timer adds %.2f ms (each reply held to the adapter's next tick)\n",
                floorMs - waitsMs - wireMs - roundTripsMs);
  if (steady > 0)
    std::printf("cadence (samples 2-%d)  %.2f ms per sample, %.2f %% above the floor (%.4f x)\n",
                steady + 1, cadence, (cadence / floorMs - 1.0) * 100.0, cadence / floorMs);
  // A few slow samples (the process not scheduled in time) move the mean
  // cadence but not the medians below.
  if (steady > 0) {
    std::vector<double> intervals;
    for (int i = 1; i <= steady; ++i)
      intervals.push_back(writes[size_t(i) + 1] - writes[size_t(i)]);
    const int slow = int(std::count_if(intervals.begin(), intervals.end(),
                                       [&](double ms) { return ms > floorMs + 5.0; }));
    std::printf(
        "sample to sample        %.2f ms median, %.2f ms at most; %d of %d more than 5 ms "
        "above the floor\n",
        Median(intervals), *std::max_element(intervals.begin(), intervals.end()), slow, steady);
  }
  // Where the time above the floor goes, from the emulator's log: what
  // passes beyond a wait's 18 ms and a load query's round trip, eleven times
  // a sample, against what the cadence has above the floor.
  const std::vector<double> loadIntervals = LoadQueryIntervalsMs(sim);
  if (steady > 0 && !loadIntervals.empty() && latencyTimerMs == 0) {
    const double interval = Median(loadIntervals);
    const double past = interval - 18.0 - loadRoundTripMs;
    std::printf(
        "between load queries    %.3f ms median (emulator's log) = 18 ms + %.3f ms round trip "
        "+ %.3f ms past the wait\n",
        interval, loadRoundTripMs, past);
    std::vector<double> sorted = loadIntervals;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  their spread           90 %% up to %.3f ms, at most %.3f ms\n",
                sorted[sorted.size() * 9 / 10], sorted.back());
    std::printf("  9 waits x that         %.2f ms of the %.2f ms above the floor\n", 9 * past,
                cadence - floorMs);
    const TStretches stretches = SampleStretches(sim);
    // The log notes a request once its last byte is in: paced, the velocity
    // write's five bytes fall into the stretch before it, the load query's
    // one into the stretch it ends.
    const double toFirstFloor = 17.0 + 3 * datagramRoundTripMs + (1 - 5) * wireByteMs;
    const double fromLastFloor = 18.0 + loadRoundTripMs + (5 - 1) * wireByteMs;
    std::printf("velocity to first load  %.3f ms median = 17 ms + 3 round trips %.3f + %.3f ms\n",
                stretches.ToFirstLoadMs, 3 * datagramRoundTripMs,
                stretches.ToFirstLoadMs - toFirstFloor);
    std::printf(
        "last load to velocity   %.3f ms median = 18 ms + a round trip %.3f + %.3f ms "
        "(with the work between samples)\n",
        stretches.FromLastLoadMs, loadRoundTripMs, stretches.FromLastLoadMs - fromLastFloor);
  }
  std::printf("whole run per sample    %.2f ms, %.2f %% above the floor (with the programming)\n",
              perSample, (perSample / floorMs - 1.0) * 100.0);
  std::printf("CPU of the tool         %.2f %% of the wall time (%.3f s, its thread)\n",
              toolCpu / seconds * 100.0, toolCpu);
  std::printf("CPU of the emulator     %.2f %% (%.3f s, the rest of the process)\n",
              (cpu - toolCpu) / seconds * 100.0, cpu - toolCpu);
  std::printf("wall time               %.2f s\n", seconds);
  return profile.Count() == velocities ? 0 : 1;
}
