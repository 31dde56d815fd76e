#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "storage/FileReplacer.h"
#include "storage/PathNames.h"

namespace torvex {

namespace {

// Large enough for few system calls, small enough to stay out of the way.
constexpr qsizetype ReadBlock = qsizetype(64) << 10;
constexpr qsizetype WriteBlock = qsizetype(1) << 20;

const QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

// One line: its text [Start, TextEnd) and its line end ("\r\n", "\n" or none
// at the end of the file) up to End, where the next line begins.
struct TLine {
  qsizetype Start;
  qsizetype TextEnd;
  qsizetype End;
};

TLine LineAt(QByteArrayView data, qsizetype start) {
  if (start >= data.size()) return {start, start, start};
  const void *nl = std::memchr(data.data() + start, '\n', size_t(data.size() - start));
  if (!nl) return {start, data.size(), data.size()};
  const qsizetype at = static_cast<const char *>(nl) - data.data();
  return {start, (at > start && data[at - 1] == '\r') ? at - 1 : at, at + 1};
}

// The text of a line as it is parsed: a byte order mark in front of the
// file's first line is not part of it. The bytes themselves stay as they are.
QByteArrayView ParsedText(QByteArrayView text, bool firstLine) {
  return firstLine && text.startsWith(ByteOrderMark) ? text.sliced(ByteOrderMark.size()) : text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QByteArrayView> SectionOf(QByteArrayView text) {
  text = text.trimmed();
  if (!text.startsWith('[')) return std::nullopt;
  const qsizetype close = text.indexOf(']');
  return (close < 0 ? text.sliced(1) : text.sliced(1, close - 1)).trimmed();
}

// Position of the "=" of a "key=value" line, or -1 for comments and lines
// without a key.
qsizetype EqualsOf(QByteArrayView text) {
  const QByteArrayView trimmed = text.trimmed();
  if (trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('[')) return -1;
  const qsizetype eq = text.indexOf('=');
  if (eq < 0 || text.first(eq).trimmed().isEmpty()) return -1;
  return eq;
}

// True when a name as the file spells it folds to `folded`. Names are
// compared as QString::toCaseFolded() has them; plain ASCII, nearly every
// name, is folded in place so that a pass over a large file makes no string
// per line.
bool FoldsTo(QByteArrayView name, const QString &folded) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
  if (!ascii) return QString::fromUtf8(name).toCaseFolded() == folded;
  if (name.size() != folded.size()) return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (folded[i].unicode() != char16_t(uchar(c))) return false;
  }
  return true;
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString SystemReason(int error) {
  return QString::fromStdString(std::generic_category().message(error));
}

QString TooLarge() { return QStringLiteral("larger than %1 MiB").arg(MaxIniFileSize >> 20); }

// Opens a settings file for reading. A missing file gives -1 with an empty
// reason; so does a failure, with the reason. Only a regular file of at most
// MaxIniFileSize bytes is read: a named pipe would hang the start, a device
// never end, and a file that size is no settings file.
int OpenForReading(const QString &fileName, qsizetype *size, QString *reason) {
  reason->clear();
  const int fd = ::open(EncodePathName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) *reason = SystemReason(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    *reason = SystemReason(errno);
  else if (!S_ISREG(info.st_mode))
    *reason = QStringLiteral("not a regular file");
  else if (info.st_size > MaxIniFileSize)
    *reason = TooLarge();
  if (!reason->isEmpty()) {
    ::close(fd);
    return -1;
  }
  *size = qsizetype(info.st_size);
  return fd;
}

ssize_t ReadSome(int fd, char *buffer, qsizetype size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size_t(size));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads the whole file; a missing file reads as empty. False with the reason
// when it cannot be read.
bool ReadAll(const QString &fileName, QByteArray *data, QString *reason) {
  data->clear();
  qsizetype size = 0;
  const int fd = OpenForReading(fileName, &size, reason);
  if (fd < 0) return reason->isEmpty();
  const auto fail = [&](const QString &why) {
    ::close(fd);
    data->clear();
    *reason = why;
    return false;
  };
  try {
    data->resize(size);
    qsizetype filled = 0;
    for (;;) {
      if (filled == data->size()) {  // the file grew since fstat
        if (data->size() >= MaxIniFileSize) return fail(TooLarge());
        data->resize(qMin<qsizetype>(MaxIniFileSize, data->size() + ReadBlock));
      }
      const ssize_t n = ReadSome(fd, data->data() + filled, data->size() - filled);
      if (n < 0) return fail(SystemReason(errno));
      if (n == 0) break;
      filled += n;
    }
    data->truncate(filled);
  } catch (const std::bad_alloc &) {
    return fail(QStringLiteral("out of memory"));
  }
  ::close(fd);
  return true;
}

// Reads the file block by block and hands each line, with its line end, and
// its offset in the file to `take`, which returns false when it has seen
// enough. Only a line that runs over a block boundary is copied. Failures
// as ReadAll.
bool ReadLines(const QString &fileName,
               const std::function<bool(QByteArrayView line, qsizetype offset)> &take,
               QString *reason) {
  qsizetype size = 0;
  const int fd = OpenForReading(fileName, &size, reason);
  if (fd < 0) return reason->isEmpty();
  const auto finish = [&](const QString &why) {
    ::close(fd);
    *reason = why;
    return why.isEmpty();
  };
  try {
    QByteArray block(ReadBlock, Qt::Uninitialized);
    QByteArray pending;  // a line begun in an earlier block
    qsizetype offset = 0, total = 0;
    for (;;) {
      const ssize_t n = ReadSome(fd, block.data(), block.size());
      if (n < 0) return finish(SystemReason(errno));
      if (n == 0) {
        if (!pending.isEmpty()) take(pending, offset);
        return finish(QString());
      }
      total += n;
      if (total > MaxIniFileSize) return finish(TooLarge());
      const QByteArrayView read(block.constData(), n);
      qsizetype at = 0;
      while (at < n) {
        const qsizetype nl = read.indexOf('\n', at);
        if (nl < 0) {
          pending += read.sliced(at);
          break;
        }
        QByteArrayView line = read.sliced(at, nl + 1 - at);
        if (!pending.isEmpty()) {
          pending += line;
          line = pending;
        }
        if (!take(line, offset)) return finish(QString());
        offset += line.size();
        pending.clear();
        at = nl + 1;
      }
    }
  } catch (const std::bad_alloc &) {
    return finish(QStringLiteral("out of memory"));
  }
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

QStringList FoldedAll(const QStringList &names) {
  QStringList folded;
  for (const QString &name : names) folded.append(name.toCaseFolded());
  return folded;
}

}  // namespace

TIniFile::TIniFile(const QString &fileName, const QStringList &sections) : fileName_(fileName) {
  if (!ReadAll(fileName_, &data_, &readError_)) {
    readable_ = false;
    return;
  }
  const TLine first = LineAt(data_, 0);
  eol_ = first.End - first.TextEnd == 2 ? "\r\n" : "\n";
  Find(FoldedAll(sections));
}

TIniFile TIniFile::ReadSections(const QString &fileName, const QStringList &sections) {
  TIniFile ini;
  ini.fileName_ = fileName;
  ini.partial_ = true;
  const QStringList wanted = FoldedAll(sections);
  QList<bool> seen(wanted.size(), false);
  qsizetype found = 0;
  bool keeping = false;
  // The lines of the first section of each wanted name, in file order: read
  // as a file of their own, they give every answer the whole file would.
  const auto take = [&](QByteArrayView line, qsizetype offset) {
    const qsizetype textEnd = line.size() - (line.endsWith("\r\n") ? 2 : line.endsWith('\n'));
    if (const auto name = SectionOf(ParsedText(line.first(textEnd), offset == 0))) {
      keeping = false;
      if (found == wanted.size()) return false;
      for (qsizetype i = 0; i < wanted.size(); ++i)
        if (!seen[i] && FoldsTo(*name, wanted[i])) {
          seen[i] = keeping = true;
          ++found;
          break;
        }
    }
    if (keeping) ini.data_ += line;
    return true;
  };
  if (!ReadLines(fileName, take, &ini.readError_)) {
    ini.readable_ = false;
    ini.data_.clear();
  }
  ini.Find(wanted);
  return ini;
}

QString TIniFile::Folded(const QString &name) { return name.toCaseFolded(); }

// One pass over the lines for every name not looked for yet: the first
// section of each name, where it ends and its last key line. Later sections
// of the same name are not read, as a lookup would not read them either.
// The pass ends once every section has been found and has ended.
void TIniFile::Find(const QStringList &folded) const {
  QStringList names;
  for (const QString &name : folded)
    if (!sections_.contains(name) && !names.contains(name)) names.append(name);
  if (names.isEmpty()) return;
  for (const QString &name : std::as_const(names)) sections_.insert(name, TSection());
  QList<TSection *> pending;  // pointers are taken once the hash has stopped growing
  for (const QString &name : std::as_const(names)) pending.append(&sections_[name]);

  qsizetype found = 0;
  TSection *current = nullptr;
  for (qsizetype at = 0; at < data_.size();) {
    const TLine line = LineAt(data_, at);
    const QByteArrayView text =
        ParsedText(QByteArrayView(data_).sliced(at, line.TextEnd - at), at == 0);
    if (const auto name = SectionOf(text)) {
      if (current) current->End = at;
      current = nullptr;
      if (found == pending.size()) return;
      for (qsizetype i = 0; i < pending.size(); ++i)
        if (pending[i]->Header < 0 && FoldsTo(*name, names[i])) {
          current = pending[i];
          current->Header = at;
          current->Body = line.End;
          ++found;
          break;
        }
    } else if (current && EqualsOf(text) >= 0) {
      current->LastKey = at;
    }
    at = line.End;
  }
  if (current) current->End = data_.size();
}

TIniFile::TSection &TIniFile::Section(const QString &name) const {
  const QString folded = Folded(name);
  Find({folded});
  return sections_[folded];
}

// The first line of the section with that key, -1 when it has none. Looked
// up in the section's own lines and remembered.
qsizetype TIniFile::KeyLine(TSection &section, const QString &key) const {
  if (section.Header < 0) return -1;
  const QString folded = Folded(key);
  const auto known = section.Keys.constFind(folded);
  if (known != section.Keys.constEnd()) return *known;
  qsizetype found = -1;
  for (qsizetype at = section.Body; at < section.End;) {
    const TLine line = LineAt(data_, at);
    const QByteArrayView text = QByteArrayView(data_).sliced(at, line.TextEnd - at);
    const qsizetype eq = EqualsOf(text);
    if (eq >= 0 && FoldsTo(text.first(eq).trimmed(), folded)) {
      found = at;
      break;
    }
    at = line.End;
  }
  section.Keys.insert(folded, found);
  return found;
}

QString TIniFile::ReadString(const QString &section, const QString &key,
                             const QString &defaultValue) const {
  TSection &s = Section(section);
  const qsizetype at = KeyLine(s, key);
  if (at < 0) {
    // A key set by this object but not yet in the file's lines.
    for (const TAddedKey &added : s.Added)
      if (SameName(added.Key, key)) return added.Value;
    return defaultValue;
  }
  const auto changed = values_.constFind(at);
  if (changed != values_.constEnd()) return QString::fromLatin1(*changed);
  const QByteArrayView text = QByteArrayView(data_).sliced(at, LineAt(data_, at).TextEnd - at);
  return QString::fromUtf8(text.sliced(EqualsOf(text) + 1).trimmed());
}

bool TIniFile::HasSection(const QString &section) const { return Section(section).Header >= 0; }

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
  QString text = ReadString(section, key, QString());
  return ParseInteger(text).value_or(defaultValue);
}

void TIniFile::SetInteger(const QString &section, const QString &key, int value) {
  const QByteArray number = QByteArray::number(value);
  TSection &s = Section(section);
  const qsizetype at = KeyLine(s, key);
  if (at >= 0) {
    values_.insert(at, number);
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

// The bytes read go out block by block with the changes spliced in: a value
// replaced in place keeps everything before it, blanks after "=" included;
// new keys go after the last key of their section (or its header); new
// sections at the end, after a blank line; all other lines byte for byte.
bool TIniFile::UpdateFile(QString *error) {
  if (!readable_) {
    if (error) *error = QStringLiteral("the file could not be read (%1)").arg(readError_);
    return false;  // writing now would drop the unread content
  }
  if (partial_) {
    if (error) *error = QStringLiteral("only some sections of the file were read");
    return false;
  }
  try {
    const auto keyLine = [](const TAddedKey &added) {
      return added.Key.toUtf8() + '=' + added.Value.toLatin1();
    };
    struct TEdit {
      qsizetype At;
      qsizetype Removed;
      QByteArray Inserted;
    };
    std::vector<TEdit> edits;
    for (auto v = values_.cbegin(); v != values_.cend(); ++v) {
      const QByteArrayView text =
          QByteArrayView(data_).sliced(v.key(), LineAt(data_, v.key()).TextEnd - v.key());
      qsizetype start = EqualsOf(text) + 1;
      while (start < text.size() && IsBlank(text[start])) ++start;
      edits.push_back({v.key() + start, text.size() - start, v.value()});
    }
    bool lastLineEnded = data_.isEmpty() || data_.endsWith('\n');
    for (const TSection &s : std::as_const(sections_)) {
      if (s.Header < 0 || s.Added.isEmpty()) continue;
      const TLine line = LineAt(data_, s.LastKey >= 0 ? s.LastKey : s.Header);
      QByteArray inserted;
      if (line.End == line.TextEnd) {  // the file's last line, without a line end
        inserted += eol_;
        lastLineEnded = true;
      }
      for (const TAddedKey &added : s.Added) inserted += keyLine(added) + eol_;
      edits.push_back({line.End, 0, inserted});
    }
    // A replaced value comes before keys inserted at the end of its line.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TEdit &a, const TEdit &b) { return a.At < b.At; });

    QByteArray tail;
    if (!lastLineEnded && !newSections_.isEmpty()) tail += eol_;
    const QByteArrayView lastLine =
        QByteArrayView(data_).first(data_.size() - (data_.endsWith('\n') ? 1 : 0));
    bool blankBefore = lastLine.sliced(lastLine.lastIndexOf('\n') + 1).trimmed().isEmpty();
    for (const QString &folded : std::as_const(newSections_)) {
      const TSection &s = sections_[folded];
      if (!blankBefore) tail += eol_;  // a blank line between sections
      tail += '[' + s.Name.toUtf8() + ']' + eol_;
      for (const TAddedKey &added : s.Added) tail += keyLine(added) + eol_;
      blankBefore = false;
    }

    TFileReplacer file(fileName_);
    bool written = file.Open();
    qsizetype at = 0;
    const auto write = [&](const char *bytes, qsizetype size) {
      written = written && file.Write(std::string_view(bytes, size_t(size)));
    };
    const auto copyUpTo = [&](qsizetype end) {
      while (written && at < end) {
        const qsizetype size = qMin(WriteBlock, end - at);
        write(data_.constData() + at, size);
        at += size;
      }
    };
    for (const TEdit &edit : edits) {
      copyUpTo(edit.At);
      write(edit.Inserted.constData(), edit.Inserted.size());
      at += edit.Removed;
    }
    copyUpTo(data_.size());
    write(tail.constData(), tail.size());
    written = written && file.Commit();
    if (!written && error) *error = file.Failure().Reason;
    return written;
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
