#pragma once

#include <grp.h>
#include <unistd.h>

#include <QtGlobal>
#include <vector>

namespace torvex {

// Runs a scope with the file permissions of an ordinary user, where root
// would ignore file modes: as root, the effective user and group are
// "nobody"/"nogroup" with no supplementary groups until the scope ends (the
// real user stays root, so it can come back).
class TAsOrdinaryUser {
 public:
  TAsOrdinaryUser() : wasRoot_(geteuid() == 0) {
    if (!wasRoot_) return;
    groups_.resize(size_t(qMax(0, getgroups(0, nullptr))));
    if (getgroups(int(groups_.size()), groups_.data()) < 0 || setgroups(0, nullptr) != 0 ||
        setegid(65534) != 0 || seteuid(65534) != 0)
      qFatal("cannot become an ordinary user");
  }
  ~TAsOrdinaryUser() {
    if (!wasRoot_) return;
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0)
      qFatal("cannot become root again");
  }
  TAsOrdinaryUser(const TAsOrdinaryUser &) = delete;
  TAsOrdinaryUser &operator=(const TAsOrdinaryUser &) = delete;

 private:
  bool wasRoot_;
  std::vector<gid_t> groups_;
};

}  // namespace torvex
