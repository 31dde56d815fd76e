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
  QString Root() const { return QFileInfo(dir_.path()).canonicalFilePath(); }
  void Node(const QString &name) {
    QDir().mkpath(QFileInfo(dir_.filePath(name)).absolutePath());
    QFile f(dir_.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  void Link(const QString &name, const QString &target) {
    QDir().mkpath(QFileInfo(dir_.filePath(name)).absolutePath());
    QVERIFY(QFile::link(target, dir_.filePath(name)));
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace torvex
