/*
 * Builds error texts by putting what was attempted in front of the cause, while the error kind
 * travels beside the text so that callers can branch on it without parsing.
 */
#include "patcher/status/status.h"

#include "patcher/text/shown_name.h"

namespace patcher {

Status Status::withContext(std::string_view context) const {
  if (ok()) return *this;
  std::string text(context);
  text += ": ";
  text += message_;
  return Status(std::move(text), kind_);
}

Status fileError(std::string_view op, std::string_view path, std::string_view cause) {
  std::string text(op);
  text += ' ';
  // Only the path is escaped here; op and cause go in as given.
  text += text::shownName(path);
  text += ": ";
  text += cause;
  return Status::error(std::move(text), ErrorKind::kInputOutput);
}

Status eofError() { return Status::error("EOF", ErrorKind::kEndOfFile); }
Status unexpectedEofError() { return Status::error("unexpected EOF", ErrorKind::kEndOfFile); }

}  // namespace patcher
