#include "app/IniFile.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <limits>
#include <optional>

namespace {

// One line of the file: its text and its line end ("\r\n", "\n" or "" for a
// last line without one), kept apart so unchanged lines are written back
// byte for byte.
struct TLine {
  QByteArray Text;
  QByteArray End;
};

QList<TLine> SplitLines(const QByteArray &data) {
  QList<TLine> lines;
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
  if (!text.startsWith('['))
    return std::nullopt;
  qsizetype close = text.indexOf(']');
  QByteArray name = close < 0 ? text.mid(1) : text.mid(1, close - 1);
  return QString::fromUtf8(name.trimmed());
}

// Position of the "=" of a "key=value" line, or -1 for comments and lines
// without a key.
qsizetype EqualsOf(const QByteArray &text) {
  QByteArray trimmed = text.trimmed();
  if (trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('['))
    return -1;
  qsizetype eq = text.indexOf('=');
  if (eq < 0 || text.left(eq).trimmed().isEmpty())
    return -1;
  return eq;
}

QString KeyOf(const QByteArray &text, qsizetype eq) {
  return QString::fromUtf8(text.left(eq).trimmed());
}

bool SameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key is, or would go, in the lines of a file.
struct TKeyPlace {
  qsizetype SectionLine = -1;  // header of the first matching section
  qsizetype KeyLine = -1;      // the key's line in that section
  qsizetype LastKeyLine = -1;  // last key line of that section
};

TKeyPlace FindKey(const QList<TLine> &lines, const QString &section, const QString &key) {
  TKeyPlace place;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray text = lines[i].Text;
    if (i == 0 && text.startsWith("\xEF\xBB\xBF"))
      text.remove(0, 3);
    if (std::optional<QString> name = SectionOf(text)) {
      if (place.SectionLine >= 0)
        break;  // end of the matching section
      if (SameName(*name, section))
        place.SectionLine = i;
      continue;
    }
    if (place.SectionLine < 0)
      continue;
    qsizetype eq = EqualsOf(text);
    if (eq < 0)
      continue;
    place.LastKeyLine = i;
    if (place.KeyLine < 0 && SameName(KeyOf(text, eq), key))
      place.KeyLine = i;
  }
  return place;
}

// Reads the whole file; a missing file reads as empty. False when the file
// exists but cannot be read.
bool ReadAll(const QString &fileName, QByteArray *data) {
  data->clear();
  QFile file(fileName);
  if (!file.exists())
    return true;
  if (!file.open(QIODevice::ReadOnly))
    return false;
  *data = file.readAll();
  return file.error() == QFileDevice::NoError;
}

// Replaces the file as a whole: a temporary file in the same folder renamed
// over it, so a full disk never leaves a truncated file behind. Where the
// folder cannot hold the temporary file, the file is rewritten in place.
bool SaveAll(const QString &fileName, const QByteArray &data) {
  QSaveFile file(fileName);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool AllDigits(QStringView text, int base) {
  if (text.isEmpty())
    return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    bool digit = (u >= '0' && u <= '9') ||
                 (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
    if (!digit)
      return false;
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
  if (!AllDigits(digits, base))
    return std::nullopt;
  bool ok = false;
  qulonglong magnitude = digits.toULongLong(&ok, base);
  if (!ok)
    return std::nullopt;
  const qulonglong maxMagnitude =
      negative ? qulonglong(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
  if (magnitude > maxMagnitude)
    return std::nullopt;
  return negative ? int(-qlonglong(magnitude)) : int(magnitude);
}

}  // namespace

TIniFile::TIniFile(const QString &fileName) : FFileName(fileName) {}

QString TIniFile::ReadString(const QString &section, const QString &key,
                             const QString &defaultValue) const {
  QByteArray data;
  if (!ReadAll(FFileName, &data))
    return defaultValue;
  QList<TLine> lines = SplitLines(data);
  TKeyPlace place = FindKey(lines, section, key);
  if (place.KeyLine < 0)
    return defaultValue;
  const QByteArray &text = lines[place.KeyLine].Text;
  return QString::fromUtf8(text.mid(EqualsOf(text) + 1).trimmed());
}

int TIniFile::ReadInteger(const QString &section, const QString &key,
                          int defaultValue) const {
  QString text = ReadString(section, key, QString());
  return ParseInteger(text).value_or(defaultValue);
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  try {
    QByteArray data;
    if (!ReadAll(FFileName, &data))
      return false;  // writing now would drop the unread content
    QList<TLine> lines = SplitLines(data);
    // New lines follow the style of the file's first line end.
    const QByteArray eol = (!lines.isEmpty() && lines[0].End == "\r\n") ? "\r\n" : "\n";
    const QByteArray number = QByteArray::number(value);
    const QByteArray keyLine = key.toUtf8() + '=' + number;
    TKeyPlace place = FindKey(lines, section, key);
    if (place.KeyLine >= 0) {
      // Keep everything up to the value, blanks after "=" included.
      QByteArray &text = lines[place.KeyLine].Text;
      qsizetype start = EqualsOf(text) + 1;
      while (start < text.size() && IsBlank(text[start]))
        ++start;
      text = text.left(start) + number;
    } else if (place.SectionLine >= 0) {
      qsizetype after = place.LastKeyLine >= 0 ? place.LastKeyLine : place.SectionLine;
      if (lines[after].End.isEmpty())
        lines[after].End = eol;
      lines.insert(after + 1, {keyLine, eol});
    } else {
      if (!lines.isEmpty()) {
        if (lines.last().End.isEmpty())
          lines.last().End = eol;
        if (!lines.last().Text.trimmed().isEmpty())
          lines.append({QByteArray(), eol});  // a blank line between sections
      }
      lines.append({'[' + section.toUtf8() + ']', eol});
      lines.append({keyLine, eol});
    }
    QByteArray out;
    out.reserve(data.size() + keyLine.size() + section.size() + 8);
    for (const TLine &line : lines)
      out += line.Text + line.End;
    return SaveAll(FFileName, out);
  } catch (...) {
    return false;
  }
}
