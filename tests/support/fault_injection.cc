/*
 * Holds at most one fault for the whole process and installs decide in File's static hook while a
 * FaultInjection lives, the fault being stored before the hook is set and dropped only after it is
 * cleared.
 */
#include "tests/support/fault_injection.h"

#include <cassert>
#include <optional>

namespace patcher::platform {
namespace {

struct ActiveFault {
  FaultInjection::Fault fault;
  int seen = 0;      // matching operations so far
  int failures = 0;  // of them, the ones made to fail
};

std::optional<ActiveFault> active;

std::optional<std::string> decide(FileOperation operation, const std::string& path) {
  if (!active || operation != active->fault.operation) return std::nullopt;
  if (!active->fault.path.empty() && path != active->fault.path) return std::nullopt;
  const int n = ++active->seen;
  // With nth = 3, the third match alone fails, or the third and all later ones when persistent.
  const bool fails = active->fault.persistent ? n >= active->fault.nth : n == active->fault.nth;
  if (!fails) return std::nullopt;
  ++active->failures;
  return active->fault.cause;
}

}  // namespace

FaultInjection::FaultInjection(Fault fault) {
  assert(!active && "one fault injection at a time");
  active = ActiveFault{std::move(fault)};
  File::faultHook_ = decide;
}

FaultInjection::~FaultInjection() {
  File::faultHook_ = nullptr;
  active.reset();
}

int FaultInjection::failures() const { return active ? active->failures : 0; }

}  // namespace patcher::platform
