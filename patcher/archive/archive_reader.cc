#include "patcher/archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/paths.h"
#include "patcher/text/shown_name.h"

namespace patcher::archive {
namespace {

// libarchive asks for the next block of the archive; this much is read at a time.
constexpr size_t kInputBlock = 1 << 20;

// An archive file opened for one listing or member read, and owned.
class FileInput final : public ArchiveInput {
 public:
  FileInput(platform::File file, int64_t size) : file_(std::move(file)), bytes_(file_, size) {}
  FileInput(const FileInput&) = delete;  // bytes_ reads this one's file_
  FileInput& operator=(const FileInput&) = delete;
  int64_t size() const override { return bytes_.size(); }
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override {
    return bytes_.readAt(buffer, offset);
  }

 private:
  platform::File file_;
  OpenFileInput bytes_;  // over file_
};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// libarchive's own text of its last fault, without the line break some end
// in; it may quote a member's name.
std::string causeOf(::archive* handle) {
  const char* text = archive_error_string(handle);
  std::string cause = text != nullptr ? text : "no cause given";
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  return text::shownName(cause);
}

std::string memberName(::archive_entry* entry) {
  // The UTF-8 form is null when libarchive cannot convert the stored name; the raw bytes then
  // stand in. Listing and lookup both go through here, so a listed name finds its member again.
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 != nullptr) return utf8;
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : "";
}

bool isSingleArchiveExtension(std::string_view extension) {
  return paths::hasExtension(extension, {".zip", ".7z", ".tar"});
}

}  // namespace

Result<size_t> OpenFileInput::readAt(std::span<uint8_t> buffer, int64_t offset) {
  const size_t n = static_cast<size_t>(
      std::clamp<int64_t>(size_ - offset, 0, static_cast<int64_t>(buffer.size())));
  if (Status s = file_.readAt(buffer.first(n), offset); !s.ok()) return s;
  return n;
}

// The archive open for reading, with the input under libarchive's callbacks.
struct ArchiveSession {
  std::unique_ptr<ArchiveInput> input;  // the archive's bytes
  int64_t position = 0;                 // libarchive's position in the input
  std::vector<uint8_t> block;           // the last block handed to libarchive
  Status inputFault;                    // the input's own error, when a callback failed
  ::archive* handle = nullptr;          // libarchive's reader, freed with the session
  bool opened = false;                  // whether archive_read_open1 succeeded
  int filesRead = 0;                    // regular members whose headers have been read

  ~ArchiveSession() {
    if (handle != nullptr) archive_read_free(handle);
  }

  static la_ssize_t readBlock(::archive* a, void* data, const void** out) {
    auto* self = static_cast<ArchiveSession*>(data);
    self->block.resize(kInputBlock);
    Result<size_t> n = self->input->readAt(self->block, self->position);
    if (!n.ok()) {
      self->inputFault = n.status();
      archive_set_error(a, EIO, "%s", n.status().message().c_str());
      return ARCHIVE_FATAL;
    }
    self->position += static_cast<int64_t>(*n);
    *out = self->block.data();
    return static_cast<la_ssize_t>(*n);
  }
  static la_int64_t skipBytes(::archive*, void* data, la_int64_t request) {
    auto* self = static_cast<ArchiveSession*>(data);
    const int64_t n = std::clamp<int64_t>(self->input->size() - self->position, 0, request);
    self->position += n;
    return n;
  }
  static la_int64_t seekTo(::archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<ArchiveSession*>(data);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? self->position
                                              : self->input->size();
    // An offset read from the archive's own directory may be anything.
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base) return ARCHIVE_FATAL;
    self->position = base + offset;
    return self->position;
  }

  // The archive's fault after a libarchive call failed, as the player reads it.
  Status archiveFault(const std::string& label) const {
    if (!inputFault.ok()) return inputFault;
    // Only an opened archive has a format to ask: before that, libarchive
    // reads the format's state without checking that there is one.
    if (opened && archive_read_has_encrypted_entries(handle) > 0) {
      return Status::error(text::shownName(label) + ": " + kPasswordProtected);
    }
    return Status::error(text::shownName(label) + ": " + kUnreadable + causeOf(handle) +
                         kUnreadableEnd);
  }

  // The archive opened at its first header.
  static Result<std::unique_ptr<ArchiveSession>> open(const std::string& label,
                                                      const InputOpener& opener) {
    if (isMultiPartName(label)) return Status::error(text::shownName(label) + ": " + kMultiPart);
    Result<std::unique_ptr<ArchiveInput>> input = opener();
    if (!input.ok()) return input.status();
    auto session = std::make_unique<ArchiveSession>();
    session->input = std::move(input).value();
    session->handle = archive_read_new();
    if (session->handle == nullptr) return Status::error("out of memory");
    ::archive* a = session->handle;
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_tar(a);
    archive_read_set_callback_data(a, session.get());
    archive_read_set_read_callback(a, &ArchiveSession::readBlock);
    archive_read_set_skip_callback(a, &ArchiveSession::skipBytes);
    archive_read_set_seek_callback(a, &ArchiveSession::seekTo);
    if (archive_read_open1(a) != ARCHIVE_OK) return session->archiveFault(label);
    session->opened = true;
    return session;
  }

  // The next regular file's header; no value at the archive's end.
  Result<::archive_entry*> nextFile(const std::string& label) {
    for (;;) {
      ::archive_entry* entry = nullptr;
      const int code = archive_read_next_header(handle, &entry);
      if (code == ARCHIVE_EOF) return static_cast<::archive_entry*>(nullptr);
      if (code < ARCHIVE_WARN) return archiveFault(label);
      if (archive_entry_filetype(entry) == AE_IFREG) {
        ++filesRead;
        return entry;
      }
    }
  }
};

namespace {

// The regular member whose header the session has just read.
Member describe(::archive_entry* entry, const ArchiveSession& session) {
  return Member{memberName(entry),
                archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1,
                archive_entry_is_encrypted(entry) != 0, session.filesRead - 1};
}

}  // namespace

InputOpener fileInput(const std::string& path, platform::FileSystem& fs) {
  return [path, &fs]() -> Result<std::unique_ptr<ArchiveInput>> {
    Result<platform::FileInfo> info = fs.stat(path);
    if (!info.ok()) return info.status();
    Result<platform::File> file = fs.openRead(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<ArchiveInput>(new FileInput(std::move(file).value(), info->size));
  };
}

bool isMultiPartName(std::string_view path) {
  const std::string_view extension = paths::extension(path);
  // ".001": a part of an archive cut into pieces (7-Zip's -v, and others).
  if (extension.size() == 4 && isDigit(extension[1]) && isDigit(extension[2]) &&
      isDigit(extension[3])) {
    // Drops the four characters of the number and looks at what is left: "game.7z.001" becomes
    // "game.7z" and counts, while "track.001" becomes "track" and does not.
    return isSingleArchiveExtension(paths::extension(path.substr(0, path.size() - 4)));
  }
  // ".z01": the parts before the last of a split zip (zip -s).
  const std::string lower = lowerCase(extension);
  return lower.size() == 4 && lower[1] == 'z' && isDigit(lower[2]) && isDigit(lower[3]);
}

bool isArchiveName(std::string_view path) {
  if (isSingleArchiveExtension(paths::extension(path))) return true;
  // Only the first part stands for a split archive.
  const std::string lower = lowerCase(paths::extension(path));
  return isMultiPartName(path) && (lower == ".001" || lower == ".z01");
}

Result<std::vector<Member>> listMembers(const std::string& label, const InputOpener& open) {
  Result<std::unique_ptr<ArchiveSession>> session = ArchiveSession::open(label, open);
  if (!session.ok()) return session.status();
  std::vector<Member> members;
  for (;;) {
    Result<::archive_entry*> entry = (*session)->nextFile(label);
    if (!entry.ok()) return entry.status();
    if (*entry == nullptr) return members;
    members.push_back(describe(*entry, **session));
  }
}

Result<std::unique_ptr<MemberReader>> MemberReader::open(const std::string& label,
                                                         const InputOpener& opener, int entry,
                                                         const std::string& name) {
  Result<std::unique_ptr<ArchiveSession>> session = ArchiveSession::open(label, opener);
  if (!session.ok()) return session.status();
  for (;;) {
    Result<::archive_entry*> header = (*session)->nextFile(label);
    if (!header.ok()) return header.status();
    if (*header == nullptr)
      return Status::error(text::shownName(label) + ": " + kNoSuchMember + text::shownName(name));
    const Member member = describe(*header, **session);
    if (member.entry < entry) continue;
    if (member.name != name)
      return Status::error(text::shownName(label) + ": " + kNoSuchMember + text::shownName(name));
    return at(std::move(session).value(), label, member);
  }
}

Result<std::unique_ptr<MemberReader>> MemberReader::next(std::unique_ptr<MemberReader> from,
                                                         int entry, const std::string& name) {
  std::unique_ptr<ArchiveSession>& session = from->session_;
  if (session->filesRead > entry) return std::unique_ptr<MemberReader>();
  for (;;) {
    // libarchive reads past the rest of the current member's data itself.
    Result<::archive_entry*> header = session->nextFile(from->label_);
    if (!header.ok() || *header == nullptr) return std::unique_ptr<MemberReader>();
    const Member member = describe(*header, *session);
    if (member.entry < entry) continue;
    if (member.name != name) return std::unique_ptr<MemberReader>();
    return at(std::move(session), from->label_, member);
  }
}

Result<std::unique_ptr<MemberReader>> MemberReader::at(std::unique_ptr<ArchiveSession> session,
                                                       const std::string& label,
                                                       const Member& member) {
  const std::string context = text::shownName(label) + ": " + text::shownName(member.name);
  if (member.encrypted) return Status::error(context + ": " + kPasswordProtected);
  if (member.size < 0) return Status::error(context + ": " + kSizeLies);
  return std::unique_ptr<MemberReader>(new MemberReader(std::move(session), label, member));
}

MemberReader::MemberReader(std::unique_ptr<ArchiveSession> session, std::string label,
                           const Member& member)
    : session_(std::move(session)),
      label_(std::move(label)),
      name_(member.name),
      entry_(member.entry),
      context_(text::shownName(label_) + ": " + text::shownName(name_)),
      size_(member.size) {}

// Defined here because the header only declares ArchiveSession, and destroying session_ needs the
// whole type.
MemberReader::~MemberReader() = default;

Status MemberReader::fault() const {
  if (!session_->inputFault.ok()) return session_->inputFault;
  // Needs no look at `opened`, unlike archiveFault: a MemberReader is only made from a session
  // that has opened.
  if (archive_read_has_encrypted_entries(session_->handle) > 0) {
    return Status::error(context_ + ": " + kPasswordProtected);
  }
  return Status::error(context_ + ": " + kDamagedMember + causeOf(session_->handle) +
                       kDamagedMemberEnd);
}

Result<size_t> MemberReader::read(std::span<uint8_t> buffer) {
  // Asks for nothing beyond the listed size, so position_ cannot pass size_. With 10 bytes listed
  // and a buffer of 4, the reads give 4, 4 and 2, the third also runs checkEnd, and a fourth gives
  // 0.
  const size_t want = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(buffer.size()), size_ - position_));
  if (want == 0) return size_t{0};
  size_t done = 0;
  while (done < want) {
    const la_ssize_t got = archive_read_data(session_->handle, buffer.data() + done, want - done);
    // Any negative code fails the read, ARCHIVE_WARN included, unlike in nextFile. position_ has
    // not moved then, though libarchive may have, so a failed read cannot simply be repeated.
    if (got < 0) return fault();
    if (got == 0) return Status::error(context_ + ": " + kSizeLies);  // ends before its size
    done += static_cast<size_t>(got);
  }
  position_ += static_cast<int64_t>(done);
  if (position_ == size_) {
    if (Status s = checkEnd(); !s.ok()) return s;
  }
  return done;
}

// At the listed size the member must end; the format's own check (zip's
// CRC-32, 7z's CRC) runs on this last read too.
Status MemberReader::checkEnd() {
  std::array<uint8_t, 1> beyond;
  const la_ssize_t got = archive_read_data(session_->handle, beyond.data(), beyond.size());
  if (got < 0) return fault();
  if (got > 0) return Status::error(context_ + ": " + kSizeLies);
  return Status();
}

}  // namespace patcher::archive
