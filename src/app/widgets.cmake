# The main window and its controls.
target_sources(torvex_widgets PRIVATE
  TorvexApplication.h TorvexApplication.cpp
  WindowPlacement.h
  TorvexProfilerMain.h TorvexProfilerMain.cpp
  SpinEdit.h SpinEdit.cpp
  MessageBoxes.h MessageBoxes.cpp
  PaintBox.h PaintBox.cpp
  ExportButton.h ExportButton.cpp
  DropDownList.h DropDownList.cpp
  AppIcon.h AppIcon.cpp IconDrawing.h IconDrawing.cpp
  TorvexProfilerLink.cpp
  TorvexProfilerRun.cpp
  TorvexProfilerDisplay.cpp
  TorvexProfilerFiles.cpp)
