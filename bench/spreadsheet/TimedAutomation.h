#pragma once

#include <QElapsedTimer>

#include "files/SpreadsheetAutomation.h"

namespace torvex {

// Passes every request on and notes when the connection was made, so that
// the time after connecting can be told apart from connecting. Can leave
// out the fill locks, to show what they save.
class TTimedAutomation : public TSpreadsheetAutomation {
 public:
  explicit TTimedAutomation(TSpreadsheetAutomation &inner, bool fillLocks = true)
      : inner_(inner), fillLocks_(fillLocks) {
    clock_.start();
  }

  qint64 ConnectMs() const { return connectedAt_; }
  qint64 WorkbookMs() const { return workbookAt_ - connectedAt_; }
  qint64 AfterConnectMs() const { return clock_.elapsed() - connectedAt_; }

  void Connect() override {
    inner_.Connect();
    connectedAt_ = clock_.elapsed();
  }
  void AddWorkbook() override {
    inner_.AddWorkbook();
    workbookAt_ = clock_.elapsed();
  }
  void TakeFirstWorksheet() override { inner_.TakeFirstWorksheet(); }
  std::unique_ptr<TSheetRange> Range(const std::string &first, const std::string &last) override {
    return inner_.Range(first, last);
  }
  std::unique_ptr<TSheetRange> Ranges(const std::vector<TCellBlock> &blocks) override {
    return inner_.Ranges(blocks);
  }
  void BeginFill() override {
    if (fillLocks_) inner_.BeginFill();
  }
  void EndFill() override {
    if (fillLocks_) inner_.EndFill();
  }
  void ReleaseWorksheet() override { inner_.ReleaseWorksheet(); }
  void ReleaseWorkbook() override { inner_.ReleaseWorkbook(); }
  void ReleaseApplication() override { inner_.ReleaseApplication(); }

 private:
  TSpreadsheetAutomation &inner_;
  bool fillLocks_;
  QElapsedTimer clock_;
  qint64 connectedAt_ = 0;
  qint64 workbookAt_ = 0;
};

}  // namespace torvex
