// The table of layouts is the one the guide and README describe: the same
// layouts, in the same order, the same ones searched inside archives. A new
// row without its line in the README's table fails here.
#include "patcher/frontend/dump_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

// The bold names of the README's table of layouts ("| 3 | **CHD** | ..."),
// in its order, and the last layout it says an archive may hold.
struct ReadmeTable {
  std::vector<std::string> names;
  size_t lastInArchives = 0;
};

ReadmeTable readmeTable() {
  const std::string readme = test_support::readFile(
      paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, ".."), "../README.md"));
  ReadmeTable table;
  for (size_t row = 1;; ++row) {
    const std::string start = "\n| " + std::to_string(row) + " | **";
    const size_t at = readme.find(start);
    if (at == std::string::npos) break;
    const size_t name = at + start.size();
    table.names.push_back(readme.substr(name, readme.find("**", name) - name));
  }
  const std::string holding = "holding any of the layouts 1 to ";
  if (const size_t at = readme.find(holding); at != std::string::npos) {
    table.lastInArchives = std::stoul(readme.substr(at + holding.size()));
  }
  return table;
}

TEST(DumpLayouts, AreTheReadmesTableInItsOrder) {
  const ReadmeTable readme = readmeTable();
  std::vector<std::string> names;
  for (const DumpLayout& layout : dumpLayouts()) names.emplace_back(layout.name);
  EXPECT_EQ(names, readme.names);
  for (size_t i = 0; i < dumpLayouts().size(); ++i) {
    EXPECT_EQ(dumpLayouts()[i].inArchives, i < readme.lastInArchives) << names[i];
    EXPECT_NE(dumpLayouts()[i].find, nullptr) << names[i];
  }
}

}  // namespace
}  // namespace patcher
