#pragma once
// Makes the calling thread meet file and folder modes as an ordinary user does, while the guard
// lives: the tests run as root, whose power to read, write and enter past a mode would hide every
// "Permission denied". Threads started meanwhile inherit it. For another user it changes nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace korvel::testsupport {

class ModesApply {
 public:
  ModesApply() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) dropped[cap / 32].effective &= ~(1u << (cap % 32));
    if (::syscall(SYS_capset, &header_, dropped) != 0) throw std::runtime_error("capset failed");
  }
  ~ModesApply() { ::syscall(SYS_capset, &header_, saved_); }
  ModesApply(const ModesApply&) = delete;
  ModesApply& operator=(const ModesApply&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

}  // namespace korvel::testsupport
