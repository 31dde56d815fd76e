#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace torvex {

// A fake device folder: plain files stand in for device nodes.
class TFakeDev {
 public:
  // Links followed, so that paths compare equal to resolved ones.
  QString Root() const { return QFileInfo(FDir.path()).canonicalFilePath(); }
  void Node(const QString &name) {
    QDir().mkpath(QFileInfo(FDir.filePath(name)).absolutePath());
    QFile f(FDir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  void Link(const QString &name, const QString &target) {
    QDir().mkpath(QFileInfo(FDir.filePath(name)).absolutePath());
    QVERIFY(QFile::link(target, FDir.filePath(name)));
  }

 private:
  QTemporaryDir FDir;
};

}  // namespace torvex
