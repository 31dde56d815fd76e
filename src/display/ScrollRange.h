#pragma once

namespace torvex {

// Scroll-bar values for a profile of `count` samples shown in a graph that is
// `width` pixel columns wide (one column per sample). The position is the
// index of the sample shown in column 0.

// ScrollToProfileEnd: the position that brings the end of the profile into
// view; 0 while the whole profile fits.
int ProfileEndPosition(int count, int width);

// UpdateScrollRange: the scroll maximum, never negative.
int ProfileScrollMaximum(int count, int width);

// The same for a zoomed graph whose `columns` columns each stand for
// samplesPerColumn samples (the position counts columns). With one sample
// per column these are the two rules above; zoomed out, the range reaches
// the last column and the end brings it into view, so a run shows its
// newest samples and the whole profile can be scrolled through.
int ZoomedEndPosition(int columns, int width, int samplesPerColumn);
int ZoomedScrollMaximum(int columns, int width, int samplesPerColumn);

}  // namespace torvex
