// Where long work says how far it is: the work counts what it has done
// (bytes read, sectors written) and its caller, who knows the whole, shows it.
#pragma once

#include <cstdint>

namespace patcher::progress {

class ProgressObserver {
 public:
  // `count` more units of the work done since the last call.
  virtual void advance(int64_t count) = 0;

 protected:
  ~ProgressObserver() = default;  // never owned through this interface
};

}  // namespace patcher::progress
