/*
 * Reads the open documents of a running office through UNO and turns them into plain Qt values a
 * test can compare. The constructor connects over the named pipe and keeps the remote desktop in
 * impl_, and the other methods start from that desktop. Each call to Workbooks queries the office
 * afresh, so its result is a snapshot that later changes do not touch. Failures reported by UNO
 * leave as std::runtime_error, except in TerminateOffice, which swallows them and drops the
 * desktop, so it has to be the last call on a reader.
 */
#include "OfficeReader.h"

#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <csignal>
#include <stdexcept>

namespace torvex {

using namespace css;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// Both string types hold UTF-16, so the units are copied without conversion; passing the length
// keeps embedded null characters.
rtl::OUString ToOU(const QString &s) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()),
                       static_cast<sal_Int32>(s.size()));
}
QString FromOU(const rtl::OUString &s) {
  return QString(reinterpret_cast<const QChar *>(s.getStr()),
                 static_cast<qsizetype>(s.getLength()));
}

// Runs f and passes its result on. BootstrapException does not derive from uno::Exception, so it
// needs its own handler; callers then need to catch only standard exceptions.
template <typename F>
auto Checked(F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const uno::Exception &e) {
    throw std::runtime_error("UNO: " + FromOU(e.Message).toStdString());
  } catch (const cppu::BootstrapException &e) {
    throw std::runtime_error("UNO bootstrap: " + FromOU(e.getMessage()).toStdString());
  }
}

// The query yields an empty reference for a component that is no spreadsheet, such as a text
// document, and that component is skipped. The references are collected first, so a caller can
// close documents without disturbing a running enumeration.
std::vector<Reference<sheet::XSpreadsheetDocument>> Spreadsheets(
    const Reference<frame::XDesktop2> &desktop) {
  std::vector<Reference<sheet::XSpreadsheetDocument>> documents;
  Reference<container::XEnumeration> all = desktop->getComponents()->createEnumeration();
  while (all->hasMoreElements()) {
    Reference<sheet::XSpreadsheetDocument> document(all->nextElement(), UNO_QUERY);
    if (document.is()) documents.push_back(document);
  }
  return documents;
}

// An extraction fails without touching its target when the type does not fit, so the kinds can be
// tried in turn. A value that is neither number nor text becomes an invalid QVariant.
QVariant CellVariant(const uno::Any &value) {
  double number = 0;
  if (value >>= number) return number;
  rtl::OUString text;
  if (value >>= text) return FromOU(text);
  return QVariant();
}

}  // namespace

struct TOfficeReader::TImpl {
  Reference<frame::XDesktop2> Desktop;
};

TOfficeReader::TOfficeReader(const QString &officeProgramDir, const QString &pipeName)
    : impl_(std::make_unique<TImpl>()) {
  // As in the backend: a closed connection fails a request, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  Checked([&] {
    rtl::OUString folderUrl;
    osl::FileBase::getFileURLFromSystemPath(ToOU(officeProgramDir), folderUrl);
    // Has to precede the creation of the local context below, which reads its bootstrap settings
    // from this file.
    rtl::Bootstrap::setIniFilename(folderUrl + "/fundamentalrc");
    // Created once per process and deliberately never deleted, so no destructor runs on it at
    // exit. Later readers reuse it, whatever program folder they are given.
    static Reference<uno::XComponentContext> *local =
        new Reference<uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
    Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(*local);
    Reference<uno::XComponentContext> remote(
        resolver->resolve("uno:pipe,name=" + ToOU(pipeName) + ";urp;StarOffice.ComponentContext"),
        UNO_QUERY_THROW);
    impl_->Desktop = frame::Desktop::create(remote);
  });
}

TOfficeReader::~TOfficeReader() = default;

std::vector<TWorkbookState> TOfficeReader::Workbooks(int rows) {
  return Checked([&] {
    std::vector<TWorkbookState> states;
    for (const Reference<sheet::XSpreadsheetDocument> &document : Spreadsheets(impl_->Desktop)) {
      TWorkbookState state;
      state.Title = FromOU(Reference<frame::XTitle>(document, UNO_QUERY_THROW)->getTitle());
      state.Url = FromOU(Reference<frame::XModel>(document, UNO_QUERY_THROW)->getURL());
      state.HasLocation = Reference<frame::XStorable>(document, UNO_QUERY_THROW)->hasLocation();
      state.Modified = Reference<util::XModifiable>(document, UNO_QUERY_THROW)->isModified();
      const Reference<frame::XController> controller =
          Reference<frame::XModel>(document, UNO_QUERY_THROW)->getCurrentController();
      // A document without a controller leaves this reference empty and then counts as not
      // visible.
      const Reference<awt::XWindow2> window(
          controller.is() ? controller->getFrame()->getContainerWindow() : nullptr, UNO_QUERY);
      state.Visible = window.is() && window->isVisible();
      Reference<beans::XPropertySet> properties(document, UNO_QUERY_THROW);
      properties->getPropertyValue("IsUndoEnabled") >>= state.UndoEnabled;
      properties->getPropertyValue("IsAdjustHeightEnabled") >>= state.AdjustHeightEnabled;

      Reference<container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
      Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
      // With rows = 3 the block is A1:L3. rows must be at least 1, since A1:L0 names no range.
      const rtl::OUString last = "L" + rtl::OUString::number(rows);
      Reference<sheet::XCellRangeData> data(sheet->getCellRangeByName("A1:" + last),
                                            UNO_QUERY_THROW);
      for (const uno::Sequence<uno::Any> &row : data->getDataArray()) {
        std::vector<QVariant> cells;
        for (const uno::Any &cell : row) cells.push_back(CellVariant(cell));
        state.Cells.push_back(cells);
      }
      for (int r = 1; r <= rows; ++r) {
        const rtl::OUString n = rtl::OUString::number(r);
        // One property set covers twelve cells, so a single query per property describes the whole
        // row.
        Reference<beans::XPropertySet> font(sheet->getCellRangeByName("A" + n + ":L" + n),
                                            UNO_QUERY_THROW);
        // These starting values stay when the office returns no value of the matching type, which
        // is how -1 reaches RowColour.
        float weight = 0;
        sal_Int32 colour = -1;
        font->getPropertyValue("CharWeight") >>= weight;
        font->getPropertyValue("CharColor") >>= colour;
        state.RowWeight.push_back(weight);
        state.RowColour.push_back(colour);
      }
      states.push_back(state);
    }
    return states;
  });
}

void TOfficeReader::CloseAllDocuments() {
  Checked([&] {
    // Passing true hands ownership to whoever vetoes the close, who must then close the document
    // later. A veto still arrives here as an exception and ends the loop.
    for (const Reference<sheet::XSpreadsheetDocument> &document : Spreadsheets(impl_->Desktop))
      Reference<util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
  });
}

void TOfficeReader::TerminateOffice() {
  try {
    // A modified document would make a shown office ask whether to save it,
    // and wait for an answer that never comes.
    Reference<container::XEnumeration> all = impl_->Desktop->getComponents()->createEnumeration();
    // Goes through all components, not just spreadsheets, since any modified document could raise
    // the question.
    while (all->hasMoreElements()) {
      Reference<util::XCloseable> document(all->nextElement(), UNO_QUERY);
      if (document.is()) document->close(true);
    }
    impl_->Desktop->terminate();
  } catch (...) {
    // The connection may drop while the office goes: that is the point.
  }
  // Released whether or not the calls above succeeded, as the remote object is of no use once the
  // office goes.
  impl_->Desktop.clear();
}

}  // namespace torvex
