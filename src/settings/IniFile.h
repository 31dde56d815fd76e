#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace torvex {

// A file that is written is held in memory once, so there is a bound; a
// real settings file is a few hundred bytes.
constexpr qsizetype MaxIniFileSize = qsizetype(256) << 20;

// INI file reader and writer for the settings file.
// The file is read once, when the object is made; reads come from memory,
// changes are collected in memory and written in one go by UpdateFile().
// Section and key names match without regard to case. Only the sections
// that are asked for are ever looked at, so a file that other programs have
// filled with their own sections costs one pass over its bytes.
class TIniFile {
 public:
  // Reads the whole file; a missing file reads as empty. The sections named
  // here are found in one pass now, any other on its first use.
  explicit TIniFile(const QString &fileName, const QStringList &sections = {});

  // Reads the named sections (the first section of each name) in one pass
  // and keeps nothing else of the file, for a start-up that only reads. Any
  // other section reads as missing, and UpdateFile() refuses: it would drop
  // what was not kept.
  static TIniFile ReadSections(const QString &fileName, const QStringList &sections);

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

  // Writes the file once, atomically, streaming it from the bytes read; all
  // lines not changed stay byte for byte. Returns false (never throws) with
  // the reason when the file could not be read or written; the file on disk
  // is then unchanged.
  bool UpdateFile(QString *error = nullptr);

  // SetInteger and UpdateFile.
  bool WriteInteger(const QString &section, const QString &key, int value);

 private:
  struct TAddedKey {
    QString Key;
    QString Value;
  };
  // Positions are byte offsets into data_.
  struct TSection {
    QString Name;                    // as first written, for a new section
    qsizetype Header = -1;           // header line of the first section of this name; -1: none
    qsizetype Body = -1;             // the line after the header
    qsizetype End = -1;              // where the next section's header line begins
    qsizetype LastKey = -1;          // its last key line
    QHash<QString, qsizetype> Keys;  // folded key name -> its first line, -1: none; as looked up
    QList<TAddedKey> Added;          // keys not in the file yet, in the order set
  };

  TIniFile() = default;
  static QString Folded(const QString &name);
  // Finds the sections (folded names) not looked for yet, in one pass.
  void Find(const QStringList &folded) const;
  TSection &Section(const QString &name) const;
  qsizetype KeyLine(TSection &section, const QString &key) const;

  QString fileName_;
  bool readable_ = true;
  QString readError_;
  bool partial_ = false;  // data_ holds only some sections of the file
  QByteArray data_;
  QByteArray eol_ = "\n";                      // new lines follow the file's first line end
  mutable QHash<QString, TSection> sections_;  // by folded name, found or known missing
  QMap<qsizetype, QByteArray> values_;         // key line -> its new value
  QList<QString> newSections_;                 // folded names of sections to append, in order
};

}  // namespace torvex
