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
#include <cstring>
#include <limits>
#include <new>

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

// Up to `limit` bytes from the start of the file.
bool ReadFile(const QString &path, QByteArray &data, qint64 limit, TFailure *failure) {
  qint64 size = 0;
  const int fd = OpenRegularFile(path, &size, failure);
  if (fd < 0) return false;
  bool ok = true;
  try {
    data.resize(qsizetype(qMin(size, limit)));
    qsizetype filled = 0;
    while (filled < data.size()) {
      const ssize_t n = ReadSome(fd, data.data() + filled, size_t(data.size() - filled));
      if (n <= 0) {
        ok = n == 0;
        if (!ok) *failure = SystemFailure(TFailureStep::Read, errno);
        break;
      }
      filled += n;
    }
    data.truncate(filled);
  } catch (const std::bad_alloc &) {
    *failure = SystemFailure(TFailureStep::Read, ENOMEM);
    ok = false;
  }
  ::close(fd);
  return ok;
}

// "# key: value" of a CSV comment line; false for any other comment.
bool CommentPair(std::string_view line, std::string_view &key, std::string_view &value) {
  if (line.substr(0, 2) != "# ") return false;
  const std::size_t colon = line.find(": ", 2);
  if (colon == std::string_view::npos) return false;
  key = line.substr(2, colon - 2);
  value = line.substr(colon + 2);
  return true;
}

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool IntValue(std::string_view text, int &out) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// What the reader collects of the record, whatever the format; a record
// counts once it names the settings that compare checks.
struct TRecordFields {
  TRunRecord Record;
  bool Motor = false, Microsteps = false, PulseDiv = false;
  std::optional<TRunRecord> Result() const {
    if (Motor && Microsteps && PulseDiv) return Record;
    return std::nullopt;
  }
};

// The file's lines, read a block at a time so that a reader keeps no more
// than a block and the line it is in, however large the file.
class TLineSource {
 public:
  static constexpr std::size_t BlockBytes = std::size_t{1} << 20;
  // A longer line fails the read: a file of one endless line (a sparse file,
  // a device image) must not take all memory. The longest line the writers
  // make, a record with its tags, stays far below.
  static constexpr std::size_t MaxLineBytes = std::size_t{16} << 20;

  ~TLineSource() { Close(); }

  // False if the file is not a regular file or its first block cannot be
  // read.
  bool Open(const QString &path) {
    Close();
    failure_ = {};
    line_ = 0;
    qint64 size = 0;
    fd_ = OpenRegularFile(path, &size, &failure_);
    if (fd_ < 0) return false;
    if (!Fill()) {
      Close();
      return false;
    }
    // The sample count from the first block's lines, as the text reader
    // estimates it.
    qint64 lines = 0;
    for (std::size_t i = 0; i < end_; ++i) lines += buffer_[i] == '\n';
    if (atEnd_ || qint64(end_) >= size)
      sizeHint_ = lines + 1;
    else
      sizeHint_ = qint64(double(lines) / double(end_) * double(size) * 1.05) + 16;
    return true;
  }

  // The next line without its end (LF or CR LF); the last needs no end.
  bool Next(std::string_view &line) {
    if (fd_ < 0 || failure_.Failed()) return false;
    for (;;) {
      const char *const begin = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', available));
      std::size_t length;
      if (lf != nullptr) {
        length = std::size_t(lf - begin);
        begin_ += length + 1;
      } else if (!atEnd_) {
        if (!Fill()) return false;
        continue;
      } else if (available == 0) {
        return false;
      } else {
        length = available;
        begin_ = end_;
      }
      if (length > 0 && begin[length - 1] == '\r' && lf != nullptr) --length;
      line = std::string_view(begin, length);
      ++line_;
      return true;
    }
  }

  bool Failed() const { return failure_.Failed(); }
  const TFailure &Failure() const { return failure_; }
  // The number of the line Next gave last, from 1.
  qint64 LineNumber() const { return line_; }
  qint64 SizeHint() const { return sizeHint_; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::vector<char>().swap(buffer_);
    begin_ = end_ = 0;
    atEnd_ = false;
  }

 private:
  // Moves the unread rest to the front and reads on; a line longer than the
  // buffer doubles it, up to MaxLineBytes.
  bool Fill() {
    try {
      if (buffer_.empty()) buffer_.resize(BlockBytes);
      if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == buffer_.size()) {
        // The line that does not end is the one after the last taken.
        if (buffer_.size() >= MaxLineBytes)
          return Fail(BadContentFailure(TFailureStep::Read, line_ + 1,
                                        QStringLiteral("the line is longer than 16 MiB")));
        buffer_.resize(buffer_.size() * 2);
      }
    } catch (const std::bad_alloc &) {
      return Fail(SystemFailure(TFailureStep::Read, ENOMEM));
    }
    const ssize_t n = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) return Fail(SystemFailure(TFailureStep::Read, errno));
    if (n == 0) atEnd_ = true;
    end_ += std::size_t(n);
    return true;
  }

  bool Fail(TFailure failure) {
    if (!failure_.Failed()) failure_ = std::move(failure);
    return false;
  }

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // unread bytes are buffer_[begin_, end_)
  bool atEnd_ = false;
  TFailure failure_;
  qint64 line_ = 0;
  qint64 sizeHint_ = 0;
};

// The part every line-based reader shares: the lines, the failure and what
// the file says besides its samples.
class TLineReader : public TProfileSampleReader {
 public:
  bool Open(const QString &path) override { return lines_.Open(path); }
  bool Failed() const override { return failed_ || lines_.Failed(); }
  TFailure Failure() const override {
    return failed_ ? BadContentFailure(TFailureStep::Read, lines_.LineNumber()) : lines_.Failure();
  }
  qint64 SizeHint() const override { return lines_.SizeHint(); }
  void TakeInfo(TProfileFileInfo &info) override {
    info.Record = head_.Result();
    info.End = end_;
    info.MissingReadings = missingReadings_;
  }
  bool Next(TProfileData &sample) override {
    std::string_view line;
    while (!failed_ && lines_.Next(line)) {
      switch (Line(line, sample)) {
        case TLine::Sample:
          end_.reset();  // samples after an end record: that was not the end
          missingReadings_ += MissingReadings(sample);
          return true;
        case TLine::Other: break;
        case TLine::Broken: failed_ = true; break;
      }
    }
    return false;
  }

 protected:
  enum class TLine { Sample, Other, Broken };
  virtual TLine Line(std::string_view line, TProfileData &sample) = 0;

  TRecordFields head_;
  std::optional<TRunEnd> end_;

 private:
  TLineSource lines_;
  bool failed_ = false;
  qint64 missingReadings_ = 0;
};

// CSV: "#" lines with the record, the column names once before the first
// sample, then one sample per line in the text profile's field rules without
// blanks, then "#" lines with the end record from "# end: STATUS" on.
class TCsvReader : public TLineReader {
 protected:
  TLine Line(std::string_view line, TProfileData &sample) override {
    if (line.empty()) return TLine::Other;
    if (line.front() == '#') return Comment(line) ? TLine::Other : TLine::Broken;
    if (!columns_) {
      if (line.substr(0, 8) != "velocity") return TLine::Broken;
      columns_ = true;
      return TLine::Other;
    }
    return ParseProfileLine(line, sample) ? TLine::Sample : TLine::Broken;
  }

 private:
  // False for a line that makes the file contradict itself.
  bool Comment(std::string_view line) {
    std::string_view key, value;
    if (!CommentPair(line, key, value)) return true;
    if (!columns_) {
      TRunRecord &r = head_.Record;
      if (key == "tool")
        r.ToolVersion = Utf8(value.substr(value.find(' ') + 1));
      else if (key == "date")
        r.DateTime = Utf8(value);
      else if (key == "port")
        r.Port = Utf8(value);
      else if (key == "device")
        r.Device = Utf8(value);
      else if (key == "board")
        r.Board = Utf8(value);
      else if (key == "identification")
        r.Identification = Utf8(value);
      else if (key == "motor") {
        r.Motor = Utf8(value);
        head_.Motor = true;
      } else if (key == "microsteps")
        head_.Microsteps = IntValue(value, r.Microsteps);
      else if (key == "pulse_div")
        head_.PulseDiv = IntValue(value, r.PulseDiv);
      else if (key == "from")
        IntValue(value, r.VStart);
      else if (key == "to")
        IntValue(value, r.VEnd);
      else if (key == "tag") {
        const std::size_t eq = value.find('=');
        if (eq != std::string_view::npos)
          r.Tags.append({Utf8(value.substr(0, eq)), Utf8(value.substr(eq + 1))});
      }
    } else if (key == "end") {
      // A run ends once: which of two ends to believe would be a guess.
      if (end_) return false;
      end_ = TRunEnd{};
      end_->Status = RunEndStatusFromName(value);
    } else if (end_) {
      int number = 0;
      if (key == "signal")
        end_->Signal = Utf8(value);
      else if (key == "samples" && IntValue(value, number))
        end_->Samples = number;
      else if (key == "missing_readings" && IntValue(value, number))
        end_->MissingReadings = number;
      else if (key == "time")
        end_->DateTime = Utf8(value);
    }
    return true;
  }

  bool columns_ = false;
};

bool JsonNumber(const QJsonValue &value, double &out) {
  if (!value.isDouble()) return false;
  out = value.toDouble();
  return true;
}

QString JsonText(const QJsonObject &o, const char *key) {
  return o.value(QLatin1String(key)).toString();
}

bool JsonInt(const QJsonObject &o, const char *key, int &out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()) ||
      std::fabs(v.toDouble()) > std::numeric_limits<int>::max())
    return false;
  out = int(v.toDouble());
  return true;
}

void ReadJsonRecord(const QJsonObject &o, TRecordFields &head) {
  TRunRecord &r = head.Record;
  r.ToolVersion = JsonText(o, "version");
  r.DateTime = JsonText(o, "date");
  r.Port = JsonText(o, "port");
  r.Device = JsonText(o, "device");
  r.Board = JsonText(o, "board");
  r.Identification = JsonText(o, "identification");
  head.Motor = o.value(QLatin1String("motor")).isString();
  r.Motor = JsonText(o, "motor");
  head.Microsteps = JsonInt(o, "microsteps", r.Microsteps);
  head.PulseDiv = JsonInt(o, "pulse_div", r.PulseDiv);
  JsonInt(o, "from", r.VStart);
  JsonInt(o, "to", r.VEnd);
  // Written in the order given; QJsonObject keeps them sorted by key.
  const QJsonObject tags = o.value(QLatin1String("tags")).toObject();
  for (auto t = tags.constBegin(); t != tags.constEnd(); ++t)
    r.Tags.append({t.key(), t.value().toString()});
}

TRunEnd ReadJsonEnd(const QJsonObject &o) {
  TRunEnd end;
  end.Status = RunEndStatusFromName(JsonText(o, "status").toStdString());
  end.Signal = JsonText(o, "signal");
  JsonInt(o, "samples", end.Samples);
  int missing = 0;
  if (JsonInt(o, "missing_readings", missing)) end.MissingReadings = missing;
  end.DateTime = JsonText(o, "time");
  return end;
}

// Where a JSON number that starts at p ends; nullptr when none starts there.
// from_chars alone would also take "inf", "nan", "01" and "1.", which JSON
// refuses.
const char *JsonNumberEnd(const char *p, const char *e) {
  const auto digits = [e](const char *q) -> const char * {
    const char *const from = q;
    while (q < e && *q >= '0' && *q <= '9') ++q;
    return q == from ? nullptr : q;
  };
  if (p < e && *p == '-') ++p;
  if (p >= e) return nullptr;
  if (*p == '0')
    ++p;
  else if (!(p = digits(p)))
    return nullptr;
  if (p < e && *p == '.' && !(p = digits(p + 1))) return nullptr;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    if (!(p = digits(p))) return nullptr;
  }
  return p;
}

template <typename T>
bool TakeJsonNumber(const char *&p, const char *e, T &out) {
  const char *const end = JsonNumberEnd(p, e);
  if (!end) return false;
  const auto result = std::from_chars(p, end, out);
  if (result.ec != std::errc() || result.ptr != end) return false;
  p = end;
  return true;
}

bool TakeText(const char *&p, const char *e, std::string_view text) {
  if (std::size_t(e - p) < text.size() || std::string_view(p, text.size()) != text) return false;
  p += text.size();
  return true;
}

// A sample line exactly as AppendJsonlSample writes it, read without
// building a JSON document: a million of those would take seconds. Any
// other line (other spacing or order, null, an integer velocity written as
// 5e2) goes to the full parser, which decides.
bool QuickJsonlSample(std::string_view line, TProfileData &s) {
  const char *p = line.data();
  const char *const e = p + line.size();
  if (!TakeText(p, e, "{\"type\":\"sample\",\"velocity\":") || !TakeJsonNumber(p, e, s.Velocity) ||
      !TakeText(p, e, ",\"loads\":["))
    return false;
  for (int i = 0; i < 10; ++i)
    if (!TakeJsonNumber(p, e, s.Loads[i]) || !TakeText(p, e, i < 9 ? "," : "]")) return false;
  return TakeText(p, e, ",\"stddev\":") && TakeJsonNumber(p, e, s.StdDev) && TakeText(p, e, "}") &&
         p == e;
}

// The members of the JSON object that a well-formed line holds, counted in
// its text: the colons outside strings at the object's own depth.
qsizetype TopLevelMembers(std::string_view line) {
  qsizetype members = 0;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ':' && depth == 1) {
      ++members;
    }
  }
  return members;
}

// JSON lines: one object per line, each with its "type": the run's record,
// a sample, the end record. Files written before objects had a type hold
// the record first and samples (objects with "loads"); other objects are
// skipped.
class TJsonlReader : public TLineReader {
 protected:
  TLine Line(std::string_view line, TProfileData &s) override {
    if (line.find_first_not_of(" \t") == std::string_view::npos) return TLine::Other;
    const bool wasFirst = std::exchange(first_, false);
    if (QuickJsonlSample(line, s)) return TLine::Sample;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), qsizetype(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return TLine::Broken;
    const QJsonObject o = doc.object();
    // The parser keeps the last of two equal keys: which to believe would
    // be a guess ("status" twice, "loads" twice).
    if (TopLevelMembers(line) != o.size()) return TLine::Broken;
    const QString type = JsonText(o, "type");
    const auto loads = o.constFind(QLatin1String("loads"));
    if (type == QLatin1String("end")) {
      if (end_) return TLine::Broken;  // a run ends once
      end_ = ReadJsonEnd(o);
      return TLine::Other;
    }
    if (loads == o.constEnd() || (!type.isEmpty() && type != QLatin1String("sample"))) {
      if (type == QLatin1String("record") || (type.isEmpty() && wasFirst)) ReadJsonRecord(o, head_);
      return TLine::Other;
    }
    double velocity = 0;
    if (!JsonNumber(o.value(QLatin1String("velocity")), velocity) ||
        velocity != std::floor(velocity) || velocity < std::numeric_limits<int32_t>::min() ||
        velocity > std::numeric_limits<int32_t>::max())
      return TLine::Broken;
    s.Velocity = static_cast<int32_t>(velocity);
    const QJsonArray array = loads->toArray();
    if (!loads->isArray() || array.size() != 10) return TLine::Broken;
    for (int i = 0; i < 10; ++i)
      if (!JsonNumber(array.at(i), s.Loads[i])) return TLine::Broken;
    if (!JsonNumber(o.value(QLatin1String("stddev")), s.StdDev)) return TLine::Broken;
    return TLine::Sample;
  }

 private:
  bool first_ = true;
};

}  // namespace

bool TagKeyValid(const QString &key) {
  if (key.isEmpty()) return false;
  for (const QChar c : key)
    if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.')))
      return false;
  return true;
}

bool TagValueValid(const QString &value) {
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c.category() == QChar::Other_Control) return false;
    // A lone low surrogate stands for a byte that is not UTF-8 (see
    // PathNames.h); only a pair is a character.
    if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate()) return false;
  }
  return true;
}

const char *RunEndStatusName(TRunEndStatus status) {
  switch (status) {
    case TRunEndStatus::Completed: return "completed";
    case TRunEndStatus::Aborted: return "aborted";
    case TRunEndStatus::BoardLost: return "board_lost";
    case TRunEndStatus::BoardNotResponding: return "board_not_responding";
    case TRunEndStatus::PortFailed: return "port_failed";
    case TRunEndStatus::Interrupted: return "interrupted";
    case TRunEndStatus::Failed: return "failed";
    case TRunEndStatus::Unknown: break;
  }
  return "unknown";
}

TRunEndStatus RunEndStatusFromName(std::string_view name) {
  for (const TRunEndStatus status :
       {TRunEndStatus::Completed, TRunEndStatus::Aborted, TRunEndStatus::BoardLost,
        TRunEndStatus::BoardNotResponding, TRunEndStatus::PortFailed, TRunEndStatus::Interrupted,
        TRunEndStatus::Failed})
    if (name == RunEndStatusName(status)) return status;
  return TRunEndStatus::Unknown;
}

bool EndUnknown(const TProfileFileInfo &info) {
  return info.Format == TProfileFileFormat::Text && !info.End;
}

TPartialReason Partiality(const TProfileFileInfo &info, int samples) {
  if (EndUnknown(info)) return TPartialReason::CannotTell;
  if (!info.End) return TPartialReason::NoEndRecord;
  if (info.End->Status != TRunEndStatus::Completed) return TPartialReason::EndedEarly;
  if (info.End->Samples != samples) return TPartialReason::SamplesDisagree;
  if (info.End->MissingReadings != info.MissingReadings)
    return TPartialReason::MissingReadingsDisagree;
  return TPartialReason::None;
}

TSettingsDifference CompareRunSettings(const TRunRecord &reference, const TRunRecord &other) {
  TSettingsDifference d;
  d.Motor = reference.Motor.compare(other.Motor, Qt::CaseInsensitive) != 0;
  d.Microsteps = reference.Microsteps != other.Microsteps;
  d.PulseDiv = reference.PulseDiv != other.PulseDiv;
  return d;
}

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
  line("identification", CommentValue(r.Identification));
  line("motor", CommentValue(r.Motor));
  line("microsteps", std::to_string(r.Microsteps));
  line("pulse_div", std::to_string(r.PulseDiv));
  line("from", std::to_string(r.VStart));
  line("to", std::to_string(r.VEnd));
  for (const auto &[key, value] : r.Tags) line("tag", CommentValue(key + u'=' + value));
  out += CsvColumns;
  return out;
}

std::string CsvEnd(const TRunEnd &end) {
  std::string out = "# end: ";
  out += RunEndStatusName(end.Status);
  out += '\n';
  if (!end.Signal.isEmpty()) out += "# signal: " + CommentValue(end.Signal) + '\n';
  out += "# samples: " + std::to_string(end.Samples) + '\n';
  out += "# missing_readings: " + std::to_string(end.MissingReadings) + '\n';
  out += "# time: " + CommentValue(end.DateTime) + '\n';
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
  std::string out = "{\"type\":\"record\",\"tool\":";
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
  text("identification", r.Identification);
  text("motor", r.Motor);
  number("microsteps", r.Microsteps);
  number("pulse_div", r.PulseDiv);
  number("from", r.VStart);
  number("to", r.VEnd);
  out += ",\"tags\":{";
  for (qsizetype i = 0; i < r.Tags.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, r.Tags[i].first);
    out += ':';
    AppendJsonString(out, r.Tags[i].second);
  }
  out += "}}\n";
  return out;
}

std::string JsonlEnd(const TRunEnd &end) {
  std::string out = "{\"type\":\"end\",\"status\":\"";
  out += RunEndStatusName(end.Status);
  out += '"';
  if (!end.Signal.isEmpty()) {
    out += ",\"signal\":";
    AppendJsonString(out, end.Signal);
  }
  out += ",\"samples\":";
  AppendInt(out, end.Samples);
  out += ",\"missing_readings\":";
  AppendInt(out, end.MissingReadings);
  out += ",\"time\":";
  AppendJsonString(out, end.DateTime);
  out += "}\n";
  return out;
}

void AppendJsonlSample(std::string &out, const TProfileData &s) {
  out += "{\"type\":\"sample\",\"velocity\":";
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

int OpenRegularFile(const QString &path, qint64 *size, TFailure *failure) {
  // The open itself must not block: a named pipe would wait for a writer.
  const int fd = ::open(EncodePathName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *failure = SystemFailure(TFailureStep::Open, errno);
    return -1;
  }
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  const int flags = statted && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
  // Reads block as usual once it is known to be a regular file.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *failure = statted && !S_ISREG(info.st_mode) ? NotRegularFailure()
                                                 : SystemFailure(TFailureStep::Open, errno);
    ::close(fd);
    return -1;
  }
  *size = info.st_size;
  return fd;
}

ssize_t ReadSome(int fd, char *data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool ReadProfileFileHead(const QString &path, QByteArray &head, TFailure *failure) {
  TFailure ignored;
  return ReadFile(path, head, 4096, failure ? failure : &ignored);
}

std::unique_ptr<TProfileSampleReader> MakeCsvReader() { return std::make_unique<TCsvReader>(); }

std::unique_ptr<TProfileSampleReader> MakeJsonlReader() { return std::make_unique<TJsonlReader>(); }

}  // namespace torvex
