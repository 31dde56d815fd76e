#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace torvex {

// What a test can see of one open spreadsheet document.
struct TWorkbookState {
  QString Title;
  QString Url;
  bool HasLocation = false;
  bool Modified = false;
  bool UndoEnabled = false;
  bool AdjustHeightEnabled = false;
  // Its window is shown (not hidden, not headless-invisible).
  bool Visible = false;
  // Cells A1 to L<rows> of the first sheet: double for numbers, QString for
  // texts ("" for an empty cell).
  std::vector<std::vector<QVariant>> Cells;
  // Font of each row's cells A to L taken together (-1 colour: automatic or mixed).
  std::vector<double> RowWeight;
  std::vector<int> RowColour;
};

// Looks into a running office over UNO, independently of the backend under test.
class TOfficeReader {
 public:
  // Throws std::runtime_error when the office cannot be reached.
  TOfficeReader(const QString &officeProgramDir, const QString &pipeName);
  ~TOfficeReader();
  std::vector<TWorkbookState> Workbooks(int rows);
  void CloseAllDocuments();
  // Asks the office to quit (ends the test's own office).
  void TerminateOffice();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace torvex
