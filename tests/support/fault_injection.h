// Makes chosen file operations of the code under test fail, in process and
// on every system: a failed write, a failed close, a full disk.
#pragma once

#include <string>

#include "patcher/platform/file.h"

namespace patcher::platform {

// While it lives, the operations that `fault` names fail with its cause, as
// "OP PATH: CAUSE" with the operation's own name ("write", "writeat",
// "truncate", "close"). One at a time; not thread-safe.
class FaultInjection {
 public:
  struct Fault {
    FileOperation operation;
    std::string path;  // the file's path exactly as the program passes it; "" for any file
    int nth = 1;       // the first operation to fail, counting that operation on that path from 1
    bool persistent = false;  // the later ones fail too, as on a full disk
    std::string cause;
  };

  explicit FaultInjection(Fault fault);
  ~FaultInjection();
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  // How many operations it has made fail so far.
  int failures() const;
};

}  // namespace patcher::platform
