// The spreadsheet automation over UNO: drives the office's spreadsheet
// application through a urp pipe. Loaded by the tool at run time.

#include <sal/types.h>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/WindowAttribute.hpp>
#include <com/sun/star/awt/WindowDescriptor.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <csignal>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "CalcCellAddress.h"
#include "CalcUnoGuard.h"
#include "CalcUnoRange.h"
#include "files/SpreadsheetBackendPlugin.h"

namespace torvex {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using css::uno::XComponentContext;
using rtl::OUString;

namespace {

// The local UNO runtime, set up once from the office's own bootstrap file
// and kept for the life of the process (the runtime cannot be torn down and
// set up again).
Reference<XComponentContext> LocalContext(const std::string &officeProgramDir) {
  static Reference<XComponentContext> *context = nullptr;
  if (!context) {
    // The runtime writes to the office's pipe without suppressing SIGPIPE:
    // an office that closes the connection would end this process, and the
    // user's unsaved profile with it, instead of failing the request.
    std::signal(SIGPIPE, SIG_IGN);
    OUString folderUrl;
    if (osl::FileBase::getFileURLFromSystemPath(FromUtf8(officeProgramDir), folderUrl) !=
        osl::FileBase::E_None)
      throw cppu::BootstrapException("the office's program folder is not a valid path");
    rtl::Bootstrap::setIniFilename(folderUrl + "/fundamentalrc");
    try {
      context = new Reference<XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception &e) {
      // The office's runtime is unusable here, whatever the detail.
      throw cppu::BootstrapException(e.Message);
    }
  }
  return *context;
}

// Asks the office whether it has a display: a window of its toolkit, never
// shown, reports the display connection and window it lives on. A headless
// office draws into memory and has neither. Empty when the office does not
// say (another windowing system, or the request is refused).
std::optional<bool> OfficeSaysHeadless(const Reference<XComponentContext> &remote) {
  try {
    const Reference<css::awt::XToolkit2> toolkit = css::awt::Toolkit::create(remote);
    css::awt::WindowDescriptor description;
    description.Type = css::awt::WindowClass_TOP;
    description.ParentIndex = -1;
    description.Bounds = css::awt::Rectangle(0, 0, 1, 1);
    description.WindowAttributes = css::awt::WindowAttribute::BORDER;  // and not SHOW
    const Reference<css::awt::XWindowPeer> window = toolkit->createWindow(description);
    std::optional<bool> headless;
    try {
      const Reference<css::awt::XSystemDependentWindowPeer> system(window, css::uno::UNO_QUERY);
      // The process identifier only matters for handles that are private to
      // a process, which an X window is not.
      const Sequence<sal_Int8> processId(16);
      css::awt::SystemDependentXWindow xWindow;
      if (system.is() && (system->getWindowHandle(
                              processId, css::lang::SystemDependent::SYSTEM_XWINDOW) >>= xWindow))
        headless = xWindow.DisplayPointer == 0 && xWindow.WindowHandle == 0;
    } catch (...) {
      window->dispose();
      throw;
    }
    window->dispose();
    return headless;
  } catch (const css::lang::DisposedException &) {
    throw;  // the connection is gone: reported as such
  } catch (const css::uno::Exception &) {
    return std::nullopt;
  }
}

[[noreturn]] void NotTaken(const char *what) {
  throw std::logic_error(std::string("spreadsheet export: no ") + what + " taken");
}

class TCalcUnoBackend : public TSpreadsheetAutomation {
 public:
  explicit TCalcUnoBackend(TCalcBackendSetup setup) : setup_(std::move(setup)) {}
  ~TCalcUnoBackend() override {
    ReleaseWorksheet();
    ReleaseWorkbook();
    ReleaseApplication();
  }

  void Connect() override {
    UnoGuarded([&] {
      const Reference<XComponentContext> local = LocalContext(setup_.OfficeProgramDir);
      const Reference<css::bridge::XUnoUrlResolver> resolver =
          css::bridge::UnoUrlResolver::create(local);
      const OUString url =
          "uno:pipe,name=" + FromUtf8(setup_.PipeName) + ";urp;StarOffice.ComponentContext";
      Reference<XComponentContext> remote;
      setup_.Connect([&]() -> bool {
        try {
          remote.set(resolver->resolve(url), UNO_QUERY_THROW);
          return true;
        } catch (const css::connection::NoConnectException &) {
          return false;
        }
      });
      desktop_ = css::frame::Desktop::create(remote);
      std::optional<bool> headless = OfficeSaysHeadless(remote);
      if (!headless && setup_.OfficeIsHeadless) headless = setup_.OfficeIsHeadless();
      // Left running as it is: it may be serving someone else.
      if (headless.value_or(false)) throw std::runtime_error(SpreadsheetHeadless);
    });
  }

  void AddWorkbook() override {
    if (!desktop_.is()) NotTaken("application");
    UnoGuarded([&] {
      Reference<css::frame::XComponentLoader> loader(desktop_, UNO_QUERY_THROW);
      // A new "Untitled" document in a window of its own, without a location.
      const Reference<css::lang::XComponent> document = loader->loadComponentFromURL(
          "private:factory/scalc", "_blank", 0, Sequence<css::beans::PropertyValue>());
      workbook_.set(document, css::uno::UNO_QUERY);
      if (!workbook_.is()) throw std::runtime_error(SpreadsheetNoWorkbook);
    });
  }

  void TakeFirstWorksheet() override {
    if (!workbook_.is()) NotTaken("workbook");
    UnoGuarded([&] {
      Reference<css::container::XIndexAccess> sheets(workbook_->getSheets(), UNO_QUERY_THROW);
      worksheet_.set(sheets->getByIndex(0), UNO_QUERY_THROW);
      sheetIndex_ = Reference<css::sheet::XCellRangeAddressable>(worksheet_, UNO_QUERY_THROW)
                        ->getRangeAddress()
                        .Sheet;
    });
  }

  std::unique_ptr<TSheetRange> Range(const std::string &first, const std::string &last) override {
    if (!worksheet_.is()) NotTaken("worksheet");
    return UnoGuarded([&] {
      const Reference<css::table::XCellRange> cells =
          worksheet_->getCellRangeByName(FromUtf8(first + ":" + last));
      return std::make_unique<TCalcUnoRange>(cells);
    });
  }

  std::unique_ptr<TSheetRange> Ranges(const std::vector<TCellBlock> &blocks) override {
    if (!worksheet_.is()) NotTaken("worksheet");
    // Addresses are built here rather than asked for block by block: one
    // request for the whole set, however many blocks it has.
    Sequence<css::table::CellRangeAddress> addresses(static_cast<sal_Int32>(blocks.size()));
    css::table::CellRangeAddress *address = addresses.getArray();
    for (const TCellBlock &block : blocks) {
      TCalcCell first, last;
      if (!ParseCellName(block.First, first) || !ParseCellName(block.Last, last))
        throw std::invalid_argument("spreadsheet export: bad cell name " + block.First + ":" +
                                    block.Last);
      *address++ =
          css::table::CellRangeAddress(sheetIndex_, first.Column, first.Row, last.Column, last.Row);
    }
    return UnoGuarded([&] {
      Reference<css::lang::XMultiServiceFactory> factory(workbook_, UNO_QUERY_THROW);
      Reference<css::sheet::XSheetCellRangeContainer> ranges(
          factory->createInstance("com.sun.star.sheet.SheetCellRanges"), UNO_QUERY_THROW);
      ranges->addRangeAddresses(addresses, false);
      return std::make_unique<TCalcUnoRange>(ranges);
    });
  }

  void BeginFill() override {
    if (!workbook_.is()) NotTaken("workbook");
    UnoGuarded([&] {
      // No repaints, no undo copies of the cells, no row-height fitting per
      // request; each is taken back in EndFill.
      Reference<css::frame::XModel>(workbook_, UNO_QUERY_THROW)->lockControllers();
      controllersLocked_ = true;
      const Reference<css::beans::XPropertySet> properties = Properties();
      bool undoEnabled = false;
      properties->getPropertyValue("IsUndoEnabled") >>= undoEnabled;
      if (undoEnabled) {
        properties->setPropertyValue("IsUndoEnabled", Any(false));
        undoDisabled_ = true;
      }
      properties->setPropertyValue("IsAdjustHeightEnabled", Any(false));
      heightLocked_ = true;
    });
  }

  void EndFill() override {
    if (!workbook_.is()) return;
    // Each lock is taken back even when another cannot be; the first
    // failure is reported.
    std::exception_ptr failure;
    const auto restore = [&](bool &held, auto &&undo) {
      if (!held) return;
      held = false;
      try {
        UnoGuarded(undo);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    };
    restore(heightLocked_,
            [&] { Properties()->setPropertyValue("IsAdjustHeightEnabled", Any(true)); });
    restore(undoDisabled_, [&] { Properties()->setPropertyValue("IsUndoEnabled", Any(true)); });
    restore(controllersLocked_, [&] {
      Reference<css::frame::XModel>(workbook_, UNO_QUERY_THROW)->unlockControllers();
    });
    if (failure) std::rethrow_exception(failure);
  }

  void ReleaseWorksheet() override { worksheet_.clear(); }

  void ReleaseWorkbook() override {
    // A fill cut short must not leave the user's workbook locked.
    if (heightLocked_ || undoDisabled_ || controllersLocked_) {
      try {
        EndFill();
      } catch (...) {
      }
    }
    workbook_.clear();
  }

  // Drops the connection only; the office and its documents stay as they are.
  void ReleaseApplication() override { desktop_.clear(); }

 private:
  Reference<css::beans::XPropertySet> Properties() const {
    return Reference<css::beans::XPropertySet>(workbook_, UNO_QUERY_THROW);
  }

  TCalcBackendSetup setup_;
  Reference<css::frame::XDesktop2> desktop_;
  Reference<css::sheet::XSpreadsheetDocument> workbook_;
  Reference<css::sheet::XSpreadsheet> worksheet_;
  sal_Int16 sheetIndex_ = 0;
  bool controllersLocked_ = false;
  bool undoDisabled_ = false;
  bool heightLocked_ = false;
};

}  // namespace

extern "C" SAL_DLLPUBLIC_EXPORT TSpreadsheetAutomation *TorvexCreateCalcBackend(
    const TCalcBackendSetup &setup);
static_assert(std::is_same_v<decltype(TorvexCreateCalcBackend), TCreateCalcBackend>);

extern "C" SAL_DLLPUBLIC_EXPORT TSpreadsheetAutomation *TorvexCreateCalcBackend(
    const TCalcBackendSetup &setup) {
  return new TCalcUnoBackend(setup);
}

}  // namespace torvex
