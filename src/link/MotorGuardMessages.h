#pragma once

// What the tool tells its motor guard over their private socket. Plain
// constants, shared by the link and the guard program, which knows no Qt.
namespace torvex::guard {

// Followed by one byte n (1..MaxStopRequest) and the n bytes that stop the
// motor that may be turning now.
inline constexpr char Armed = 'A';
// No motor is turning because of this tool: nothing is to be written.
inline constexpr char Disarmed = 'D';
inline constexpr int MaxStopRequest = 16;

// The descriptors the guard finds at start: the port and its end of the
// socket.
inline constexpr int PortFd = 3;
inline constexpr int ControlFd = 4;

// How long the guard's stop may take on the wire before it gives up: the
// tool's own limit for one write.
inline constexpr int WriteLimitMs = 1000;

}  // namespace torvex::guard
