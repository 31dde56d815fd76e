#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace torvex {

// One line of an INI file: its text and its line end ("\r\n", "\n" or ""
// for a last line without one), kept apart so unchanged lines are written
// back byte for byte.
struct TIniLine {
  QByteArray Text;
  QByteArray End;
};

// Settings files are read whole into memory, so there is a bound; a real
// one is a few hundred bytes.
constexpr qsizetype MaxIniFileSize = qsizetype(256) << 20;

// INI file reader and writer for the settings file.
// The file is read once, when the object is made; reads come from memory,
// changes are collected in memory and written in one go by UpdateFile().
// Section and key names match without regard to case.
class TIniFile {
 public:
  // Reads the file; a missing file reads as empty.
  explicit TIniFile(const QString &fileName);
  ~TIniFile();

  const QString &FileName() const { return fileName_; }
  // False when the file exists but could not be read; ReadError() says why.
  bool Readable() const { return readable_; }
  const QString &ReadError() const { return readError_; }

  // The trimmed value text, or defaultValue when the file, the section or the
  // key is missing.
  QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

  // True when the file has a section of that name, even an empty one.
  bool HasSection(const QString &section) const;

  // The value read as an integer: "0x"/"0X" followed by hex digits, or an
  // optionally signed decimal number, or "$" followed by hex digits. Anything
  // else, including an empty value or one beyond 32 bits, gives defaultValue.
  int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

  // Sets the key to the decimal value, in memory. The key is replaced in
  // place, or added after the last key of its section, or added with a new
  // section at the end.
  void SetInteger(const QString &section, const QString &key, int value);

  // Writes the file once, atomically; all lines not changed stay byte for
  // byte. Returns false (never throws) with the reason when the file could
  // not be read or written; the file on disk is then unchanged.
  bool UpdateFile(QString *error = nullptr);

  // SetInteger and UpdateFile.
  bool WriteInteger(const QString &section, const QString &key, int value);

 private:
  struct TAddedKey {
    QString Key;
    QString Value;
  };
  struct TSection {
    QString Name;                    // as first written, for a new section
    qsizetype Header = -1;           // header line of the first section of this name
    qsizetype LastKey = -1;          // its last key line
    QHash<QString, qsizetype> Keys;  // folded key name -> line of its first key
    QList<TAddedKey> Added;          // keys not in the file yet, in the order set
  };

  static QString Folded(const QString &name);
  void Index();

  QString fileName_;
  bool readable_ = true;
  QString readError_;
  QList<TIniLine> lines_;
  QByteArray eol_ = "\n";  // new lines follow the file's first line end
  QHash<QString, TSection> sections_;
  QList<QString> newSections_;  // folded names of sections to append, in order
};

}  // namespace torvex
