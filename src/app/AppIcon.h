#pragma once

#include <QIcon>

namespace torvex {

// The application's icon: a small load bar graph, drawn at 16 to 256 pixels.
QIcon TorvexAppIcon();

}  // namespace torvex
