// A run's console calls on the console fake, checked stage by stage.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace patcher::test_support {

struct StageCalls {
  std::string line;
  std::vector<std::string> calls;  // from the write of its line to its line break
};

// The console calls cut into stages: each begins with the write of its line.
inline std::vector<StageCalls> byStage(const std::vector<std::string>& calls) {
  std::vector<StageCalls> stages;
  for (const std::string& call : calls) {
    if (call.starts_with("write [")) stages.push_back({call.substr(6), {}});
    if (!stages.empty()) stages.back().calls.push_back(call);
  }
  return stages;
}

// Each of the stages: its line written, rewrites only, its line again and
// the line break; a share ("LINE ... N%") shown on exactly the stages
// numbered in `withProgress` (from 1).
inline void expectStages(const std::vector<std::string>& calls,
                         const std::vector<std::string>& lines,
                         const std::vector<int>& withProgress) {
  const std::vector<StageCalls> stages = byStage(calls);
  ASSERT_EQ(stages.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const StageCalls& stage = stages[i];
    const std::string& line = lines[i];
    EXPECT_EQ(stage.line, line);
    ASSERT_GE(stage.calls.size(), 3u);
    EXPECT_TRUE(stage.calls[stage.calls.size() - 2].ends_with(" -> " + line));
    EXPECT_EQ(stage.calls.back(), "write \n");
    int shares = 0;
    for (size_t c = 1; c + 2 < stage.calls.size(); ++c) {
      EXPECT_TRUE(stage.calls[c].starts_with("rewrite ")) << stage.calls[c];
      const size_t shown = stage.calls[c].find(" -> " + line + " ");
      if (shown != std::string::npos && stage.calls[c].find('%', shown) != std::string::npos) {
        ++shares;
      }
    }
    const bool long_ = std::count(withProgress.begin(), withProgress.end(), int(i + 1)) > 0;
    EXPECT_EQ(shares > 0, long_) << shares << " shares shown";
  }
}

}  // namespace patcher::test_support
