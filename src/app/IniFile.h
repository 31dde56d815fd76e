#pragma once

#include <QString>

// INI file reader and writer for the settings file.
// Section and key names match without regard to case. Every call reads the
// file afresh, and every write goes to the file at once, so changes made by
// others to unrelated lines in between are kept.
class TIniFile {
 public:
  explicit TIniFile(const QString &fileName);

  const QString &FileName() const { return FFileName; }

  // The trimmed value text, or defaultValue when the file, the section or the
  // key is missing.
  QString ReadString(const QString &section, const QString &key,
                     const QString &defaultValue) const;

  // The value read as an integer: "0x"/"0X" followed by hex digits, or an
  // optionally signed decimal number, or "$" followed by hex digits. Anything
  // else, including an empty value or one beyond 32 bits, gives defaultValue.
  int ReadInteger(const QString &section, const QString &key,
                  int defaultValue) const;

  // Sets the key to the decimal value and saves the file at once. The key is
  // replaced in place, or added after the last key of its section, or added
  // with a new section at the end; all other lines stay byte for byte.
  // Returns false (never throws) when the file could not be read or written;
  // the file on disk is then unchanged.
  bool WriteInteger(const QString &section, const QString &key, int value);

 private:
  QString FFileName;
};
