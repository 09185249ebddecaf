// A console that records what a ProgressLine asks of it, in order, one
// text per call: "write TEXT" and "rewrite SHOWN -> TEXT".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "patcher/platform/console_line.h"

namespace patcher::test_support {

class ConsoleFake final : public platform::ConsoleLine {
 public:
  ConsoleFake(bool console, int columns) : console_(console), columns_(columns) {}
  bool isConsole() override { return console_; }
  int columns() override { return columns_; }
  void write(std::string_view text) override { calls.push_back("write " + std::string(text)); }
  void rewrite(std::string_view shown, std::string_view text) override {
    calls.push_back("rewrite " + std::string(shown) + " -> " + std::string(text));
  }

  std::vector<std::string> calls;

 private:
  bool console_;
  int columns_;
};

}  // namespace patcher::test_support
