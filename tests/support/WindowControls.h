#pragma once

#include <QObject>
#include <QtGlobal>

namespace torvex {

// A control of the window by its object name, as a user's script or an
// accessibility tool would find it.
template <class T>
T *Control(const QObject *form, const char *name) {
  T *control = form->findChild<T *>(QLatin1String(name));
  if (!control) qFatal("The window has no control named %s", name);
  return control;
}

}  // namespace torvex
