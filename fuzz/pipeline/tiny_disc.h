// The tiny synthetic disc that the pipeline fuzzer patches, and the valid
// patches for it that seed the fuzzer's corpus.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/fixture/synthetic_disc.h"

namespace tiny_disc {

// 16 sectors of Track 1 and a few sectors' worth of Track 2.
fixture::DiscPlan originalPlan();

// Valid patches for the disc, each with a file name: the standard plan,
// one entry in every list, no lists at all, and a target grown with zeros.
std::vector<std::pair<std::string, std::string>> seedPatches();

}  // namespace tiny_disc
