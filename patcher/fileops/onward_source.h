// A track whose stream can only be read onward from its first byte, at a
// cost for every byte on the way: a member of an archive being
// decompressed, an ECM file or a FLAC file being decoded. A read ahead
// passes over the bytes before it; a read behind starts the stream again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

class OnwardTrackSource : public SizedTrackSource {
 public:
  // The track is bytes [begin, begin + length) of the stream; `name` stands
  // for the stream in the errors of this class.
  OnwardTrackSource(std::string name, int64_t begin, int64_t length)
      : SizedTrackSource(length), name_(std::move(name)), begin_(begin) {}

  // The stream brought to the track's byte `offset`, then read exactly:
  // "unexpected EOF" when the stream ends first.
  Status readAt(std::span<uint8_t> buffer, int64_t offset) final;

 protected:
  const std::string& name() const { return name_; }

  // The stream's next byte, counted from its start.
  virtual int64_t streamPosition() const = 0;
  // The stream again, at or before its byte `target`.
  virtual Status rewindTo(int64_t target) = 0;
  // Up to out.size() bytes of the stream from its position; 0 at its end.
  virtual Result<size_t> readStream(std::span<uint8_t> out) = 0;

 private:
  Status readStreamExactly(std::span<uint8_t> out);

  std::string name_;
  int64_t begin_;  // the track's first byte in the stream
};

}  // namespace patcher::fileops
