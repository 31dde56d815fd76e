#pragma once

#include <QIcon>

// The application's icon: a small load bar graph, drawn at 16 to 256 pixels.
QIcon TorvexAppIcon();
