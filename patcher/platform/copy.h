// Copying file data inside the kernel, where the system offers it.
#pragma once

#include "patcher/platform/file.h"

namespace patcher::platform {

// Moves bytes from `src`'s position to `dst`'s position without passing them
// through the program, for as long as the kernel agrees; both positions then
// stand after the bytes moved. It stops quietly at the end of `src`, at the
// first refusal and at any error, so the caller finishes with plain reads and
// writes, which also report any real fault with its proper operation and path.
// Moves nothing on systems without such a copy.
void copyInKernel(File& src, File& dst);

}  // namespace patcher::platform
