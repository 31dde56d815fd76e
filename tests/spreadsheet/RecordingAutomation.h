/*
 * Stands in for a real spreadsheet automation so that a test can check the order and content of
 * requests without an office. Requests on the automation and on the ranges it hands out all end up
 * in the one Log, in call order.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>

#include "files/SpreadsheetAutomation.h"

namespace torvex {

// A spreadsheet automation that writes down every request ("Range A1:A1",
// "PutValues A1:A1", "SetFontColour A2:L3;A5:L5 008000", ...) and keeps the
// values put, and that fails on request: the first request whose entry
// starts with FailAt throws.
class TRecordingAutomation : public TSpreadsheetAutomation {
 public:
  QStringList Log;
  QString FailAt;
  // A second put to the same range replaces the first.
  std::map<QString, std::vector<TCellRow>> Values;  // by "A2:L4"

  void Connect() override { Record("Connect"); }
  void AddWorkbook() override { Record("AddWorkbook"); }
  void TakeFirstWorksheet() override { Record("TakeFirstWorksheet"); }
  std::unique_ptr<TSheetRange> Range(const std::string &first, const std::string &last) override {
    const QString name = QString::fromStdString(first + ":" + last);
    Record("Range " + name);
    return std::make_unique<TRange>(*this, name);
  }
  // Blocks A2:L3 and A5:L5 are logged as "Ranges A2:L3;A5:L5", and the joined name also labels
  // later requests on the range.
  std::unique_ptr<TSheetRange> Ranges(const std::vector<TCellBlock> &blocks) override {
    QStringList names;
    for (const TCellBlock &b : blocks) names << QString::fromStdString(b.First + ":" + b.Last);
    Record("Ranges " + names.join(';'));
    return std::make_unique<TRange>(*this, names.join(';'));
  }
  void BeginFill() override { Record("BeginFill"); }
  void EndFill() override { Record("EndFill"); }
  // The release calls write to Log directly instead of through Record, so they never throw, even
  // when FailAt matches them.
  void ReleaseWorksheet() override { Log << "ReleaseWorksheet"; }
  void ReleaseWorkbook() override { Log << "ReleaseWorkbook"; }
  void ReleaseApplication() override { Log << "ReleaseApplication"; }

 private:
  // Holds a reference to the automation, which must therefore outlive its ranges.
  class TRange : public TSheetRange {
   public:
    TRange(TRecordingAutomation &owner, QString name) : owner_(owner), name_(std::move(name)) {}
    void PutValues(const std::vector<TCellRow> &rows) override {
      owner_.Record("PutValues " + name_);
      // Reached only when Record did not throw, so a refused put leaves no values.
      owner_.Values[name_] = rows;
    }
    void SetBold() override { owner_.Record("SetBold " + name_); }
    void SetFontColour(uint32_t colour) override {
      // Six hex digits padded with zeros: 0x8000 is written as 008000.
      owner_.Record(
          QStringLiteral("SetFontColour %1 %2").arg(name_).arg(colour, 6, 16, QChar('0')));
    }

   private:
    TRecordingAutomation &owner_;
    QString name_;
  };

  // The entry is logged before the check, so a refused request still shows in Log. An empty FailAt
  // has to be excluded because every string starts with the empty one.
  void Record(const QString &entry) {
    Log << entry;
    if (!FailAt.isEmpty() && entry.startsWith(FailAt)) {
      FailAt.clear();  // EndFill after a failure must get through
      throw std::runtime_error(("refused: " + entry).toStdString());
    }
  }
};

}  // namespace torvex
