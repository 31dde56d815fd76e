#pragma once

// The files tests set up and read back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace torvex {

// The whole content, or "<missing>" (which no written file holds) when the
// file cannot be read.
inline QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// True when the whole of data was written over whatever path held.
inline bool WriteAll(const QString &path, const QByteArray &data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() &&
         f.flush();
}

// A test's own fixture, its folder made first. One that cannot be written
// ends the test program: nothing checked after it would mean anything.
inline QString WriteOrFail(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!WriteAll(path, data)) qFatal("cannot write %s", qPrintable(path));
  return path;
}

// Every name in a folder, hidden ones too, sorted.
inline QStringList Names(const QString &folder) {
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace torvex
