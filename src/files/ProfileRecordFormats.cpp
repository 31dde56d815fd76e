#include "files/ProfileRecordFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "files/ProfileTextFile.h"
#include "files/ProfileTextFormat.h"
#include "storage/PathNames.h"

namespace torvex {

namespace {

// Shortest text that reads back to the same double; JSON has no infinity or
// NaN, which only a hand-made loaded file can hold, so those become null.
void AppendNumber(std::string &out, double value, bool json) {
  if (!std::isfinite(value)) {
    out += json ? "null" : (std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendInt(std::string &out, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A value on one "#" line: line breaks and other control characters would
// end the comment early, so they become "?".
std::string CommentValue(const QString &text) {
  std::string value = text.toUtf8().toStdString();
  for (char &c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return value;
}

void AppendJsonString(std::string &out, const QString &text) {
  out += '"';
  for (const char c : text.toUtf8()) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

const char *const CsvColumns =
    "velocity,load1,load2,load3,load4,load5,load6,load7,load8,load9,load10,stddev\n";

// Only a regular file, opened without blocking: a named pipe would wait for
// a writer and a device such as /dev/zero never end. -1 otherwise.
int OpenRegularFile(const QString &path, qint64 *size) {
  const int fd = ::open(EncodePathName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = info.st_size;
  return fd;
}

// Up to `limit` bytes from the start of the file.
bool ReadFile(const QString &path, QByteArray &data, qint64 limit) {
  qint64 size = 0;
  const int fd = OpenRegularFile(path, &size);
  if (fd < 0) return false;
  bool ok = true;
  try {
    data.resize(qsizetype(qMin(size, limit)));
    qsizetype filled = 0;
    while (filled < data.size()) {
      const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      filled += n;
    }
    data.truncate(filled);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  ::close(fd);
  return ok;
}

// CSV: "#" lines, the column names once before the first sample, then one
// sample per line in the text profile's field rules without blanks.
bool ParseCsv(std::string_view text, TProfile &profile) {
  std::size_t pos = 0;
  std::string_view line;
  bool columns = false;
  TProfileData sample;
  while (NextProfileLine(text, pos, true, line)) {
    if (line.empty() || line.front() == '#') continue;
    if (!columns) {
      if (line.substr(0, 8) != "velocity") return false;
      columns = true;
      continue;
    }
    if (!ParseProfileLine(line, sample)) return false;
    profile.Append(sample);
  }
  return true;
}

bool JsonNumber(const QJsonValue &value, double &out) {
  if (!value.isDouble()) return false;
  out = value.toDouble();
  return true;
}

// JSON lines: one object per line. An object with "loads" is a sample; the
// first object, the run's record, and any other object are skipped.
bool ParseJsonl(std::string_view text, TProfile &profile) {
  std::size_t pos = 0;
  std::string_view line;
  while (NextProfileLine(text, pos, true, line)) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), qsizetype(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    const auto loads = o.constFind(QLatin1String("loads"));
    if (loads == o.constEnd()) continue;
    TProfileData s;
    double velocity = 0;
    if (!JsonNumber(o.value(QLatin1String("velocity")), velocity) ||
        velocity != std::floor(velocity) || velocity < std::numeric_limits<int32_t>::min() ||
        velocity > std::numeric_limits<int32_t>::max())
      return false;
    s.Velocity = static_cast<int32_t>(velocity);
    const QJsonArray array = loads->toArray();
    if (!loads->isArray() || array.size() != 10) return false;
    for (int i = 0; i < 10; ++i)
      if (!JsonNumber(array.at(i), s.Loads[i])) return false;
    if (!JsonNumber(o.value(QLatin1String("stddev")), s.StdDev)) return false;
    profile.Append(s);
  }
  return true;
}

bool ReadTextProfile(const QString &path, TProfile &profile) {
  TProfileTextReader reader;
  if (!reader.Open(path)) return false;
  TProfileData sample;
  while (reader.Next(sample)) profile.Append(sample);
  reader.Close();
  return !reader.Failed();
}

}  // namespace

std::string CsvHead(const TRunRecord &r) {
  std::string out;
  const auto line = [&](const char *key, const std::string &value) {
    out += "# ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  line("tool", "torvex-profiler-cli " + CommentValue(r.ToolVersion));
  line("date", CommentValue(r.DateTime));
  line("port", CommentValue(r.Port));
  line("device", CommentValue(r.Device));
  line("board", CommentValue(r.Board));
  line("motor", CommentValue(r.Motor));
  line("microsteps", std::to_string(r.Microsteps));
  line("pulse_div", std::to_string(r.PulseDiv));
  line("from", std::to_string(r.VStart));
  line("to", std::to_string(r.VEnd));
  out += CsvColumns;
  return out;
}

void AppendCsvSample(std::string &out, const TProfileData &s) {
  AppendInt(out, s.Velocity);
  for (const double load : s.Loads) {
    out += ',';
    AppendNumber(out, load, false);
  }
  out += ',';
  AppendNumber(out, s.StdDev, false);
  out += '\n';
}

std::string JsonlHead(const TRunRecord &r) {
  std::string out = "{\"tool\":";
  AppendJsonString(out, QStringLiteral("torvex-profiler-cli"));
  const auto text = [&](const char *key, const QString &value) {
    out += ",\"";
    out += key;
    out += "\":";
    AppendJsonString(out, value);
  };
  const auto number = [&](const char *key, int value) {
    out += ",\"";
    out += key;
    out += "\":";
    AppendInt(out, value);
  };
  text("version", r.ToolVersion);
  text("date", r.DateTime);
  text("port", r.Port);
  text("device", r.Device);
  text("board", r.Board);
  text("motor", r.Motor);
  number("microsteps", r.Microsteps);
  number("pulse_div", r.PulseDiv);
  number("from", r.VStart);
  number("to", r.VEnd);
  out += "}\n";
  return out;
}

void AppendJsonlSample(std::string &out, const TProfileData &s) {
  out += "{\"velocity\":";
  AppendInt(out, s.Velocity);
  out += ",\"loads\":[";
  for (int i = 0; i < 10; ++i) {
    if (i > 0) out += ',';
    AppendNumber(out, s.Loads[i], true);
  }
  out += "],\"stddev\":";
  AppendNumber(out, s.StdDev, true);
  out += "}\n";
}

TProfileFileFormat DetectProfileFileFormat(std::string_view head) {
  const std::size_t first = head.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return TProfileFileFormat::Text;
  if (head[first] == '{') return TProfileFileFormat::Jsonl;
  if (head[first] == '#' || head.substr(first, 8) == "velocity") return TProfileFileFormat::Csv;
  return TProfileFileFormat::Text;
}

bool DetectProfileFileFormat(const QString &path, TProfileFileFormat &format) {
  QByteArray head;
  if (!ReadFile(path, head, 4096)) return false;
  format = DetectProfileFileFormat(std::string_view(head.constData(), size_t(head.size())));
  return true;
}

bool ReadProfileFile(const QString &path, TProfile &profile, qint32 &startVelocity) {
  profile.Clear();
  bool ok = false;
  try {
    TProfileFileFormat format;
    if (!DetectProfileFileFormat(path, format)) return false;
    if (format == TProfileFileFormat::Text) {
      ok = ReadTextProfile(path, profile);
    } else {
      QByteArray data;
      if (ReadFile(path, data, std::numeric_limits<qint64>::max())) {
        const std::string_view text(data.constData(), size_t(data.size()));
        ok =
            format == TProfileFileFormat::Csv ? ParseCsv(text, profile) : ParseJsonl(text, profile);
      }
    }
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  if (!ok) {
    profile.Clear();
    return false;
  }
  if (profile.Count() > 0) startVelocity = profile.At(0).Velocity;
  return true;
}

}  // namespace torvex
