// Dumps kept in archives (.zip, .7z, tar), read through libarchive without
// extracting anything: the list of the members from their headers, and one
// member's bytes in order. Nothing is written anywhere; memory is
// libarchive's own decoder state and one input buffer.
//
// A member is read front to back only. To read it again, or an earlier part
// of it, open it again: libarchive reads its way to the member from the
// archive's start (in a solid 7z that decodes every member stored before it).
// A member stored after the one being read is reached from the same open
// archive instead (MemberReader::next), without that pass from the start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace patcher::archive {

struct ArchiveSession;  // an archive open in libarchive

// The archive's bytes at any offset (zip and 7z keep their directories at
// the end, so libarchive seeks).
class ArchiveInput {
 public:
  virtual ~ArchiveInput() = default;
  virtual int64_t size() const = 0;
  // Up to buffer.size() bytes at `offset`; fewer only at the end. Errors are
  // the input's own (the file system's "read PATH: ...").
  virtual Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) = 0;
};

// The bytes of an open file that the input does not own: the file must
// stay open while the input is used (so that a listing and a reading can
// share one opening). `size` is the file's size when it was opened.
class OpenFileInput final : public ArchiveInput {
 public:
  OpenFileInput(platform::File& file, int64_t size) : file_(file), size_(size) {}
  int64_t size() const override { return size_; }
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override;

 private:
  platform::File& file_;
  int64_t size_;
};

// Opens the archive's bytes afresh; called once per listing or member read.
using InputOpener = std::function<Result<std::unique_ptr<ArchiveInput>>()>;

// The archive file at `path`, opened and read through `fs`, which must
// outlive the opener.
InputOpener fileInput(const std::string& path,
                      platform::FileSystem& fs = platform::systemFileSystem());

// Names: .zip, .7z, .tar in any case; and the first part of a split archive
// (".7z.001", ".zip.001", ".z01"), which is taken so that it can be refused
// with what to do.
bool isArchiveName(std::string_view path);
bool isMultiPartName(std::string_view path);

// One regular file inside the archive, as its header describes it.
struct Member {
  std::string name;   // the path inside the archive, UTF-8 where the archive says so
  int64_t size = -1;  // the size the header gives; -1 when it gives none
  bool encrypted = false;
  // Its place among the archive's regular files, from 0: what a member is
  // read by, since two members may share a name.
  int entry = 0;
};

// The texts after "LABEL: " (LABEL: the archive's path, or what the caller
// names it by) of the faults of an archive and of its members. In every
// error LABEL, a member's NAME and libarchive's CAUSE are shown as
// text::shownName shows them.
inline constexpr const char* kPasswordProtected =
    "the archive is password-protected: extract it first";
inline constexpr const char* kMultiPart =
    "this is one part of an archive split into several files: extract it with all its parts "
    "first";
inline constexpr const char* kUnreadable = "the archive cannot be read (";
inline constexpr const char* kUnreadableEnd = "): it may be damaged; extract it first";
inline constexpr const char* kDamagedMember = "damaged archive member (";
inline constexpr const char* kDamagedMemberEnd =
    "): the archive is damaged; replace it with a good copy";
inline constexpr const char* kSizeLies =
    "the member's content is not of the size the archive lists: the archive is damaged; "
    "replace it with a good copy";
inline constexpr const char* kNoSuchMember = "the archive holds no member ";

// The regular files of the archive, in its order, from their headers alone.
// Errors: "LABEL: " then kPasswordProtected, kMultiPart (by the label's name,
// before anything is read), kUnreadable CAUSE kUnreadableEnd; or the input's
// own error.
Result<std::vector<Member>> listMembers(const std::string& label, const InputOpener& open);

// One member's bytes, front to back. In all, exactly the size the archive
// lists: more or fewer bytes end the read with "LABEL: NAME: " kSizeLies.
class MemberReader {
 public:
  // The regular member at place `entry` (see Member), which must be named
  // `name`. Errors: those of listMembers, "LABEL: " kNoSuchMember NAME (no
  // such member there: the archive has changed since it was listed),
  // "LABEL: NAME: " kPasswordProtected.
  static Result<std::unique_ptr<MemberReader>> open(const std::string& label,
                                                    const InputOpener& opener, int entry,
                                                    const std::string& name);
  // The same member, reached from `from`'s open archive by reading on past
  // `from`'s member: no value when the archive has passed that place
  // already, or when anything fails on the way (then open() from the start
  // gives the archive's own answer). Otherwise what open() gives for it,
  // with the same label.
  static Result<std::unique_ptr<MemberReader>> next(std::unique_ptr<MemberReader> from, int entry,
                                                    const std::string& name);
  ~MemberReader();
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  // Up to buffer.size() bytes; 0 at the member's end. The read that reaches
  // the listed size also checks that the member ends there. Errors:
  // "LABEL: NAME: " kDamagedMember CAUSE kDamagedMemberEnd, "LABEL: NAME: "
  // kSizeLies, the input's own.
  Result<size_t> read(std::span<uint8_t> buffer);
  int64_t size() const { return size_; }
  int64_t position() const { return position_; }
  const std::string& name() const { return name_; }
  int entry() const { return entry_; }

 private:
  MemberReader(std::unique_ptr<ArchiveSession> session, std::string label, const Member& member);
  // The member whose header the session has just read, or its refusal.
  static Result<std::unique_ptr<MemberReader>> at(std::unique_ptr<ArchiveSession> session,
                                                  const std::string& label, const Member& member);
  Status checkEnd();
  Status fault() const;

  std::unique_ptr<ArchiveSession> session_;  // the open archive, at the member's data
  std::string label_;                        // what the archive is called in errors
  std::string name_;                         // the member's name inside the archive
  int entry_;                                // its place among the regular files
  std::string context_;                      // "LABEL: NAME", in front of the member's faults
  int64_t size_;                             // the size the archive lists
  int64_t position_ = 0;                     // bytes handed out, 0 <= position_ <= size_
};

}  // namespace patcher::archive
