#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QList>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "storage/FileReplacer.h"

namespace torvex {

namespace {

QList<TIniLine> SplitLines(const QByteArray &data) {
  QList<TIniLine> lines;
  qsizetype start = 0;
  while (start < data.size()) {
    qsizetype nl = data.indexOf('\n', start);
    if (nl < 0) {
      lines.append({data.mid(start), QByteArray()});
      break;
    }
    qsizetype textEnd = (nl > start && data[nl - 1] == '\r') ? nl - 1 : nl;
    lines.append({data.mid(start, textEnd - start), data.mid(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QString> SectionOf(QByteArray text) {
  text = text.trimmed();
  if (!text.startsWith('[')) return std::nullopt;
  qsizetype close = text.indexOf(']');
  QByteArray name = close < 0 ? text.mid(1) : text.mid(1, close - 1);
  return QString::fromUtf8(name.trimmed());
}

// Position of the "=" of a "key=value" line, or -1 for comments and lines
// without a key.
qsizetype EqualsOf(const QByteArray &text) {
  QByteArray trimmed = text.trimmed();
  if (trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('[')) return -1;
  qsizetype eq = text.indexOf('=');
  if (eq < 0 || text.left(eq).trimmed().isEmpty()) return -1;
  return eq;
}

QString KeyOf(const QByteArray &text, qsizetype eq) {
  return QString::fromUtf8(text.left(eq).trimmed());
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Reads the whole file; a missing file reads as empty. False with the reason
// when it exists but cannot be read, is not a regular file (a named pipe
// would hang the start, a device never end) or is larger than any settings
// file should be.
bool ReadAll(const QString &fileName, QByteArray *data, QString *reason) {
  data->clear();
  const auto fail = [&](const QString &why) {
    data->clear();
    *reason = why;
    return false;
  };
  const auto systemFail = [&](int error) {
    return fail(QString::fromStdString(std::generic_category().message(error)));
  };
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? true : systemFail(errno);
  const auto closed = [fd](bool result) {
    ::close(fd);
    return result;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return closed(systemFail(errno));
  if (!S_ISREG(info.st_mode)) return closed(fail(QStringLiteral("not a regular file")));
  if (info.st_size > MaxIniFileSize)
    return closed(fail(QStringLiteral("larger than %1 MiB").arg(MaxIniFileSize >> 20)));
  try {
    data->resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
      if (filled == data->size()) {  // the file grew since fstat
        if (data->size() >= MaxIniFileSize)
          return closed(fail(QStringLiteral("larger than %1 MiB").arg(MaxIniFileSize >> 20)));
        data->resize(qMin<qsizetype>(MaxIniFileSize, data->size() + 65536));
      }
      const ssize_t n = ::read(fd, data->data() + filled, size_t(data->size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return closed(systemFail(errno));
      if (n == 0) break;
      filled += n;
    }
    data->truncate(filled);
  } catch (const std::bad_alloc &) {
    return closed(fail(QStringLiteral("out of memory")));
  }
  return closed(true);
}

// Replaces the file as a whole, so a full disk or a crash never leaves a
// truncated file behind. Where the folder cannot hold the temporary file
// nothing is written: a rewrite in place could lose the lines that are never
// written back.
bool SaveAll(const QString &fileName, const QByteArray &data, QString *error) {
  return ReplaceFile(fileName, std::string_view(data.constData(), size_t(data.size())), error);
}

bool AllDigits(QStringView text, int base) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    bool digit = (u >= '0' && u <= '9') ||
                 (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
    if (!digit) return false;
  }
  return true;
}

std::optional<int> ParseInteger(const QString &value) {
  QString text = value.trimmed();
  bool negative = false;
  int base = 10;
  QStringView digits(text);
  if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X"))) {
    base = 16;
    digits = digits.mid(2);
  } else {
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
      negative = digits.startsWith(u'-');
      digits = digits.mid(1);
    }
    if (digits.startsWith(u'$')) {
      base = 16;
      digits = digits.mid(1);
    }
  }
  if (!AllDigits(digits, base)) return std::nullopt;
  bool ok = false;
  qulonglong magnitude = digits.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  const qulonglong maxMagnitude =
      negative ? qulonglong(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
  if (magnitude > maxMagnitude) return std::nullopt;
  return negative ? int(-qlonglong(magnitude)) : int(magnitude);
}

}  // namespace

TIniFile::TIniFile(const QString &fileName) : fileName_(fileName) {
  QByteArray data;
  if (!ReadAll(fileName_, &data, &readError_)) {
    readable_ = false;
    return;
  }
  lines_ = SplitLines(data);
  eol_ = (!lines_.isEmpty() && lines_[0].End == "\r\n") ? "\r\n" : "\n";
  Index();
}

TIniFile::~TIniFile() = default;

QString TIniFile::Folded(const QString &name) { return name.toCaseFolded(); }

// One pass over the lines: the first section of each name, its keys (the
// first of each name) and its last key line. Later sections of the same name
// are not read, as they would not be by a lookup either.
void TIniFile::Index() {
  sections_.clear();
  TSection *current = nullptr;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    QByteArray text = lines_[i].Text;
    if (i == 0 && text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    if (std::optional<QString> name = SectionOf(text)) {
      const QString folded = Folded(*name);
      if (sections_.contains(folded)) {
        current = nullptr;
      } else {
        current = &sections_[folded];
        current->Header = i;
      }
      continue;
    }
    if (!current) continue;
    const qsizetype eq = EqualsOf(text);
    if (eq < 0) continue;
    current->LastKey = i;
    const QString folded = Folded(KeyOf(text, eq));
    if (!current->Keys.contains(folded)) current->Keys.insert(folded, i);
  }
}

QString TIniFile::ReadString(const QString &section, const QString &key,
                             const QString &defaultValue) const {
  const auto s = sections_.constFind(Folded(section));
  if (s == sections_.constEnd()) return defaultValue;
  const auto k = s->Keys.constFind(Folded(key));
  if (k == s->Keys.constEnd()) {
    // A key set by this object but not yet in the file's lines.
    for (const TAddedKey &added : s->Added)
      if (SameName(added.Key, key)) return added.Value;
    return defaultValue;
  }
  const QByteArray &text = lines_[*k].Text;
  return QString::fromUtf8(text.mid(EqualsOf(text) + 1).trimmed());
}

bool TIniFile::HasSection(const QString &section) const {
  const auto s = sections_.constFind(Folded(section));
  return s != sections_.constEnd() && s->Header >= 0;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
  QString text = ReadString(section, key, QString());
  return ParseInteger(text).value_or(defaultValue);
}

void TIniFile::SetInteger(const QString &section, const QString &key, int value) {
  const QByteArray number = QByteArray::number(value);
  TSection &s = sections_[Folded(section)];
  const auto k = s.Keys.constFind(Folded(key));
  if (k != s.Keys.constEnd()) {
    // Keep everything up to the value, blanks after "=" included.
    QByteArray &text = lines_[*k].Text;
    qsizetype start = EqualsOf(text) + 1;
    while (start < text.size() && IsBlank(text[start])) ++start;
    text = text.left(start) + number;
    return;
  }
  if (s.Header < 0 && s.Added.isEmpty()) {
    s.Name = section;
    newSections_.append(Folded(section));
  }
  for (TAddedKey &added : s.Added)
    if (SameName(added.Key, key)) {
      added.Value = QString::fromLatin1(number);
      return;
    }
  s.Added.append({key, QString::fromLatin1(number)});
}

// New keys go after the last key of their section (or its header); new
// sections at the end, after a blank line; all other lines byte for byte.
bool TIniFile::UpdateFile(QString *error) {
  if (!readable_) {
    if (error) *error = QStringLiteral("the file could not be read (%1)").arg(readError_);
    return false;  // writing now would drop the unread content
  }
  try {
    const auto keyLine = [](const TAddedKey &added) {
      return added.Key.toUtf8() + '=' + added.Value.toLatin1();
    };
    // Where each existing section gets its new keys.
    QHash<qsizetype, const TSection *> insertAfter;
    for (const TSection &s : std::as_const(sections_))
      if (s.Header >= 0 && !s.Added.isEmpty())
        insertAfter.insert(s.LastKey >= 0 ? s.LastKey : s.Header, &s);

    QByteArray out;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      const TIniLine &line = lines_[i];
      out += line.Text;
      const auto at = insertAfter.constFind(i);
      const bool last = i == lines_.size() - 1;
      if (at == insertAfter.constEnd()) {
        out += (line.End.isEmpty() && last && !newSections_.isEmpty()) ? eol_ : line.End;
        continue;
      }
      out += line.End.isEmpty() ? eol_ : line.End;
      for (const TAddedKey &added : (*at)->Added) out += keyLine(added) + eol_;
    }
    bool blankBefore = lines_.isEmpty() || lines_.last().Text.trimmed().isEmpty();
    for (const QString &folded : std::as_const(newSections_)) {
      const TSection &s = sections_[folded];
      if (!blankBefore) out += eol_;  // a blank line between sections
      out += '[' + s.Name.toUtf8() + ']' + eol_;
      for (const TAddedKey &added : s.Added) out += keyLine(added) + eol_;
      blankBefore = false;
    }
    return SaveAll(fileName_, out, error);
  } catch (...) {
    if (error) *error = QStringLiteral("out of memory");
    return false;
  }
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  SetInteger(section, key, value);
  return UpdateFile();
}

}  // namespace torvex
