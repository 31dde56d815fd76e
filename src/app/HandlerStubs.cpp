// Placeholders for handlers that live with the link, the run, the display
// and the files; removed once those are in place.
#include "app/TorvexProfilerMain.h"

void TFormTorvexProfiler::BtnOpenClick() {}
void TFormTorvexProfiler::BtnCloseClick() {}
void TFormTorvexProfiler::TimerTimer() {}
void TFormTorvexProfiler::BtnStartClick() {}
void TFormTorvexProfiler::BtnAbortClick() {}
void TFormTorvexProfiler::BtnLoadClick() {}
void TFormTorvexProfiler::ItemExportTextClick() {}
void TFormTorvexProfiler::ItemExportExcelClick() {}
void TFormTorvexProfiler::ScrollBarChange() {}
void TFormTorvexProfiler::PBGraphPaint(QPainter &) {}
void TFormTorvexProfiler::PBXScalePaint(QPainter &) {}
void TFormTorvexProfiler::PBYScalePaint(QPainter &) {}
