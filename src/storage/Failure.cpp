/*
 * Turns system error codes and the tool's own findings into TFailure values, so front-ends deal
 * with one type. SystemFailure takes kind and words from the same code; the other builders fix the
 * kind themselves.
 */
#include "storage/Failure.h"

#include <cerrno>
#include <system_error>

namespace torvex {

TFailureKind FailureKindOfError(int error) {
  switch (error) {
    case 0: return TFailureKind::None;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO: return TFailureKind::NotFound;
    case EACCES:
    case EPERM: return TFailureKind::Permission;
    case EBUSY:
    case ETXTBSY:
    // On Linux EAGAIN has the same value and lands here too; a separate case for it would not
    // compile.
    case EWOULDBLOCK: return TFailureKind::Busy;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return TFailureKind::NoSpace;
    case EROFS: return TFailureKind::ReadOnly;
    case EISDIR: return TFailureKind::NotRegular;
    case ENOMEM: return TFailureKind::OutOfMemory;
    default: return TFailureKind::Other;
  }
}

// An error of 0 gives kind None, so Failed() is false even with a step set.
TFailure SystemFailure(TFailureStep step, int error) {
  return {FailureKindOfError(error), step,
          QString::fromStdString(std::generic_category().message(error)), 0};
}

TFailure BadContentFailure(TFailureStep step, qint64 line, QString reason) {
  return {TFailureKind::BadContent, step, std::move(reason), line};
}

TFailure NotRegularFailure() {
  return {TFailureKind::NotRegular, TFailureStep::Open, QStringLiteral("Not a regular file"), 0};
}

const char *FailureStepVerb(TFailureStep step) {
  switch (step) {
    case TFailureStep::None: return "";
    case TFailureStep::Open: return "open";
    case TFailureStep::Read: return "read";
    case TFailureStep::Create: return "create";
    case TFailureStep::Write: return "write";
    case TFailureStep::Close: return "close";
  }
  // Reached only by a value outside the enumerators; without a default, compilers can warn when a
  // new step is not handled.
  return "";
}

}  // namespace torvex
