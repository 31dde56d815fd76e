# The main window and its controls.
target_sources(torvex_widgets PRIVATE
  TorvexProfilerMain.h TorvexProfilerMain.cpp
  SpinEdit.h SpinEdit.cpp
  MessageBoxes.h MessageBoxes.cpp
  PaintBox.h PaintBox.cpp
  ExportButton.h ExportButton.cpp
  DropDownList.h DropDownList.cpp
  AppIcon.h AppIcon.cpp
  TorvexProfilerLink.cpp
  TorvexProfilerRun.cpp
  TorvexProfilerDisplay.cpp
  TorvexProfilerFiles.cpp)
