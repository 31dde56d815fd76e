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

}  // namespace torvex
