/*
 * Opens and closes a raw pseudo-terminal pair. Open() drops an earlier pair, prepares the master,
 * opens the slave by its path and makes both ends raw. A failure at any step leaves both
 * descriptors at -1.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace torvex::boardsim {

namespace {

// Raw: no echo, no line editing, no CR/LF translation, no XON/XOFF, so every
// byte value (0xFF, CR, LF, NUL, 0x11, 0x13) passes unchanged both ways.
bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&tio, B19200);
  cfsetospeed(&tio, B19200);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool Fail(std::string *error, const char *what) {
  if (error) *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool TPseudoTerminal::Open(std::string *error) {
  Close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return Fail(error, "posix_openpt");
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    // The message is built from errno first, since the close() calls in Close() may overwrite it.
    Fail(error, "pseudo-terminal setup");
    Close();
    return false;
  }
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0 || !MakeRaw(slave_) || !MakeRaw(master_) ||
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
    Fail(error, slavePath_.c_str());
    Close();
    return false;
  }
  return true;
}

void TPseudoTerminal::DiscardUnread() {
  // The slave's input queue holds what the master wrote; bytes on their way from a client to the
  // board are not touched.
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

void TPseudoTerminal::Close() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

}  // namespace torvex::boardsim
