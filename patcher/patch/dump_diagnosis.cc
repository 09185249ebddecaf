/*
 * Reads a mismatched track again and turns what it finds into lines of advice. For Track 1, a
 * survey checks the sectors in parallel and packs the results into spans of equal finding; a
 * second step then picks the shift most consistent sectors agree on, places the spans on the disc
 * with it, and tells misreads, misplaced sectors and wrong cuts apart. For Track 2, it looks for
 * one byte repeated throughout and compares the size with the retail one. The functions that make
 * text for the mismatch message open the track afresh and turn a failure into an empty text.
 */
#include "patcher/patch/dump_diagnosis.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "patcher/parallel/worker_pool.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/format.h"

namespace patcher::patch {
namespace {

constexpr int64_t kRawSectorBytes = sector::kRawSectorSize;
// A block is a whole number of sectors, so no sector straddles two reads, and a whole number of
// work items: 1792 / 64 = 28.
constexpr size_t kSurveyBlockSectors = 1792;  // about 4 MiB a read
constexpr size_t kAudioBlockBytes = size_t{1} << 20;

// The audio track's pregap: two seconds, the same 150 frames by which sector
// addresses lead the LBA. The messages below spell it out.
constexpr int64_t kPregapFrames = sector::mode1::kAddressLead;
constexpr int64_t kPregapBytes = kPregapFrames * kRawSectorBytes;
// The messages hold 150 and 352,800 as plain text, so a change to either constant must stop the
// build here until they are reworded.
static_assert(kPregapFrames == 150 && kPregapBytes == 352'800);

constexpr const char* kAlreadyPatched =
    "This is already the patched disc (Track 1 has the size and SHA-256 the patch builds): play it "
    "as it is, or give the retail Japanese disc to build it again";
constexpr const char* kNotRawSectors =
    "No sector of Track 1 begins with the CD sync pattern: the file is not raw 2352-byte sectors "
    "(for example a 2048-byte ISO image renamed); dump the disc again as raw sectors (BIN/CUE), or "
    "give an ISO image under its own name (.iso) beside its audio track";
constexpr const char* kNoSectorConsistent =
    "Not one sector of Track 1 matches its own address and error-correction codes: it is not plain "
    "Mode 1 sectors (a scrambled dump, or a disc of another format); dump the disc again as raw "
    "2352-byte sectors (BIN/CUE)";
constexpr const char* kOneMisread =
    "1 sector does not match its own error-correction codes (at LBA %" PRId64
    "): the drive misread it; clean the disc and dump it again, or use another drive";
// The arguments are the count, then the first and last LBA; all are int64_t, as PRId64 requires,
// and kMisplaced takes the same three in the same order.
constexpr const char* kMisread = "%" PRId64
                                 " sectors do not match their own error-correction codes (first at "
                                 "LBA %" PRId64 ", last at LBA %" PRId64
                                 "): the drive misread them; clean the disc and dump it again, or "
                                 "use another drive";
constexpr const char* kMisplaced =
    "Sectors in the wrong place: %" PRId64 " (first at LBA %" PRId64 ", last at LBA %" PRId64
    "), their addresses belong elsewhere on the disc, so sectors were left out or written twice "
    "while dumping; dump the disc again";
// The count is given as a positive number and the LBA as a negative one: a shift of -150 reads
// "150 sectors early" and "LBA -150".
constexpr const char* kStartsEarly =
    "Track 1 starts %" PRId64 " sectors early (its first sector is LBA %" PRId64
    "): the track was cut at the wrong place, with a pregap included; dump the disc again, each "
    "track in its own file as in verified dump sets";
constexpr const char* kStartsLate =
    "Track 1 starts %" PRId64 " sectors late (its first sector is LBA %" PRId64
    "): the track was cut at the wrong place, with its first sectors left out; dump the disc "
    "again, each track in its own file as in verified dump sets";
constexpr const char* kEndsLate =
    "Track 1 goes on %" PRId64
    " sectors past the retail track's end: the track was cut at the wrong place, with sectors of "
    "the next track included (such as its pregap); dump the disc again, each track in its own "
    "file as in verified dump sets";
constexpr const char* kEndsEarly =
    "Track 1 ends %" PRId64
    " sectors before the retail track's end: the file was cut short, or the track cut at the wrong "
    "place; copy the file again, or dump the disc again";
constexpr const char* kPartialSector =
    "Track 1 ends in %" PRId64
    " bytes that are not a whole sector: the file was cut short or has bytes added; copy the file "
    "again, or dump the disc again";
constexpr const char* kEverySectorConsistent =
    "Every sector of Track 1 matches its own address and error-correction codes: it is a good dump, "
    "but of another disc, region or revision, or it was changed (converted or patched); use a dump "
    "of the retail Japanese disc as it came";
constexpr const char* kAudioNotRead =
    "Track 2 holds the same byte (0x%02X) throughout: the audio was not read; dump the disc again "
    "with a drive and program that read audio tracks";
constexpr const char* kPregapLeftOut =
    "Track 2 is 150 frames (352,800 bytes) short of the retail track: its pregap was left out (some "
    "programs put it at the end of Track 1); dump the disc again with the pregap at the start of "
    "Track 2, as in verified dump sets";
constexpr const char* kPregapAdded =
    "Track 2 is 150 frames (352,800 bytes) longer than the retail track: a pregap was included "
    "that the retail track does not have; dump the disc again with the pregap only at the start "
    "of Track 2, as in verified dump sets";

// Fills `buffer` from the track's current position; fewer bytes only at its end.
Result<size_t> readTrackBlock(fileops::TrackSource& track, std::span<uint8_t> buffer) {
  // One read may return less than was asked for, so it is repeated until the buffer is full or a
  // read gives 0 bytes. Callers rely on this: they take a block that is not full as the end of the
  // track.
  size_t filled = 0;
  while (filled < buffer.size()) {
    Result<size_t> got = track.read(buffer.subspan(filled));
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

// Consecutive sectors of the file with the same finding (and, for
// consistent ones, the same shift).
struct SectorSpan {
  int64_t first;  // place in the file, in sectors
  int64_t count;
  sector::Mode1Check check;
  int64_t shift;  // kConsistent: the LBA its addresses name minus its place in the file
};

// Track 1 sector by sector, as the file holds it.
struct Track1Survey {
  std::vector<SectorSpan> spans;  // in file order, covering every whole sector
  int64_t sectors = 0;            // whole sectors
  int64_t leftoverBytes = 0;      // after the last whole sector, < kRawSectorBytes
};

// Adds the next sector in file order, lengthening the last span when the finding is the same. A
// track whose sectors all agree thus takes one span, whatever its length.
void addSector(Track1Survey& survey, sector::Mode1Check check, int64_t shift) {
  // Only a consistent sector's address means anything. With the shift set to 0 for the others,
  // neighbours with the same fault join one span instead of being split by whatever their address
  // bytes hold.
  if (check != sector::Mode1Check::kConsistent) shift = 0;
  if (!survey.spans.empty()) {
    SectorSpan& last = survey.spans.back();
    if (last.check == check && last.shift == shift) {
      ++last.count;
      ++survey.sectors;
      return;
    }
  }
  survey.spans.push_back({survey.sectors, 1, check, shift});
  ++survey.sectors;
}

// The sectors of a block are checked on every core, a run of them at a
// time, while the next block is read; then added to the survey in order.
constexpr size_t kSectorsPerItem = 64;

// Two blocks take turns: while the workers check one, this thread fills the other. Results are
// added by this thread alone, so the spans come out in file order however the workers were
// scheduled.
Result<Track1Survey> surveyTrack1(fileops::TrackSource& track) {
  struct SectorCheck {
    sector::Mode1Check check;
    int64_t addressed;
  };
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<SectorCheck> checks;
  };
  const size_t blockBytes = kSurveyBlockSectors * sector::kRawSectorSize;
  Block blocks[2];
  for (Block& block : blocks) {
    block.bytes.reset(new uint8_t[blockBytes]);
    block.checks.resize(kSurveyBlockSectors);
  }
  // Declared after the blocks, so it is destroyed before the buffers its work uses.
  parallel::WorkerPool checkers(parallel::coreCount() - 1);
  Track1Survey survey;
  Result<size_t> got = readTrackBlock(track, std::span(blocks[0].bytes.get(), blockBytes));
  for (size_t current = 0;; current ^= 1) {
    // A failed read of the next block surfaces here one round later, when the work on the block
    // before it has finished.
    if (!got.ok()) return got.status();
    Block& block = blocks[current];
    const size_t whole = *got / sector::kRawSectorSize;
    // When the track's length is an exact multiple of the block, the last round has an empty
    // block: no items, no sectors and no leftover bytes.
    const bool last = *got < blockBytes;
    // The item count is rounded up: 100 sectors make (100 + 63) / 64 = 2 items, the second
    // covering sectors 64 to 99.
    checkers.start(
        (whole + kSectorsPerItem - 1) / kSectorsPerItem, [&block, whole](size_t item, unsigned) {
          const size_t end = std::min(whole, (item + 1) * kSectorsPerItem);
          for (size_t i = item * kSectorsPerItem; i < end; ++i) {
            const std::span<const uint8_t, sector::kRawSectorSize> raw(
                block.bytes.get() + i * sector::kRawSectorSize, sector::kRawSectorSize);
            // Each item writes only the entries of its own sectors, so the workers need no lock.
            block.checks[i].check = sector::checkMode1Sector(raw, block.checks[i].addressed);
          }
          return Status();
        });
    // Fills the block the workers are not using. After the last block nothing more is read, and
    // the 0 is only a placeholder.
    Result<size_t> next =
        last ? Result<size_t>(size_t{0})
             : readTrackBlock(track, std::span(blocks[current ^ 1].bytes.get(), blockBytes));
    (void)checkers.finish();  // a check never fails
    // The checks may be read only after finish(). `survey.sectors` is still this sector's place in
    // the file when the shift is worked out: a sector at place 10 addressed as LBA 160 has shift
    // 150.
    for (size_t i = 0; i < whole; ++i) {
      addSector(survey, block.checks[i].check, block.checks[i].addressed - survey.sectors);
    }
    if (last) {
      // The blocks before this one were full, so this remainder is that of the whole track.
      survey.leftoverBytes = static_cast<int64_t>(*got % sector::kRawSectorSize);
      return survey;
    }
    got = std::move(next);
  }
}

// Sectors of one kind within the retail track: how many, the first and last LBA.
struct LbaTally {
  int64_t count = 0;
  int64_t first = 0;
  int64_t last = 0;

  // Ranges must come in ascending order: `first` is set by the first call alone, and `last` by the
  // latest one.
  void add(int64_t from, int64_t to) {  // LBAs [from, to), from < to
    if (count == 0) first = from;
    last = to - 1;
    count += to - from;
  }
};

// Places the survey on the disc, where a sector's LBA is its place in the file plus one common
// shift, and compares it with a retail track covering LBAs 0 to retailSectors - 1.
DumpFindings describeTrack1(const Track1Survey& survey, int64_t retailSectors) {
  int64_t synced = 0;
  std::map<int64_t, int64_t> consistentByShift;
  for (const SectorSpan& span : survey.spans) {
    if (span.check != sector::Mode1Check::kNoSync) synced += span.count;
    if (span.check == sector::Mode1Check::kConsistent) consistentByShift[span.shift] += span.count;
  }
  // An empty track, or one shorter than a sector, has no synced sectors either and gets this line
  // too. The test comes before the next one, which would also hold for such a file but say less.
  if (synced == 0) return {kNotRawSectors};
  if (consistentByShift.empty()) return {kNoSectorConsistent};

  // Where the file's sectors are on the disc: the shift most of them agree
  // on, the one nearest 0 of equals.
  int64_t shift = 0;
  int64_t agreeing = 0;
  for (const auto& [candidate, count] : consistentByShift) {
    // With equal counts for shifts -150 and 0, 0 wins. For two equally near, such as -5 and 5, the
    // map's ascending order and the strict comparison keep the negative one.
    if (count > agreeing || (count == agreeing && std::abs(candidate) < std::abs(shift))) {
      shift = candidate;
      agreeing = count;
    }
  }

  // Sectors outside the retail track are the cut's, told below.
  LbaTally misread, misplaced;
  for (const SectorSpan& span : survey.spans) {
    // Only the part inside the retail track is kept. With shift -150, a span of 200 sectors from
    // place 0 covers LBAs -150 to 49, of which 0 to 49 are counted.
    const int64_t from = std::max<int64_t>(span.first + shift, 0);
    const int64_t to = std::min(span.first + span.count + shift, retailSectors);
    if (from >= to) continue;
    // Any finding but a consistent one counts as a misread, a missing sync pattern included, since
    // other sectors have shown the track to be Mode 1.
    if (span.check != sector::Mode1Check::kConsistent) {
      misread.add(from, to);
    } else if (span.shift != shift) {
      // The LBAs counted are where these sectors stand in the file under the common shift, not the
      // ones their own addresses name.
      misplaced.add(from, to);
    }
  }

  // The findings are independent, so a track can get several lines: damage within the track first,
  // then where it was cut, then a broken last sector.
  DumpFindings lines;
  if (misread.count == 1) lines.push_back(text::format(kOneMisread, misread.first));
  if (misread.count > 1) {
    lines.push_back(text::format(kMisread, misread.count, misread.first, misread.last));
  }
  if (misplaced.count > 0) {
    lines.push_back(text::format(kMisplaced, misplaced.count, misplaced.first, misplaced.last));
  }
  if (shift < 0) lines.push_back(text::format(kStartsEarly, -shift, shift));
  if (shift > 0) lines.push_back(text::format(kStartsLate, shift, shift));
  // `survey.sectors + shift` is the LBA just after the last whole sector. Against a retail track
  // of 1,000 sectors, 1,000 sectors with shift -150 end at 850, so the track both starts 150 early
  // and ends 150 early; 1,150 sectors with that shift end exactly right.
  const int64_t pastEnd = survey.sectors + shift - retailSectors;
  if (pastEnd > 0) lines.push_back(text::format(kEndsLate, pastEnd));
  if (pastEnd < 0) lines.push_back(text::format(kEndsEarly, -pastEnd));
  if (survey.leftoverBytes > 0) lines.push_back(text::format(kPartialSector, survey.leftoverBytes));
  // Reached only when the sectors are consistent, in place and of the right number, so the
  // difference must lie in what they contain.
  if (lines.empty()) lines.push_back(kEverySectorConsistent);
  return lines;
}

}  // namespace

Result<DumpFindings> diagnoseTrack1(fileops::TrackSource& track,
                                    const fileops::FileDigest& measured,
                                    const PatchHeader& header) {
  if (measured.byteCount == header.TargetTrack1Bytes &&
      measured.hexDigest == header.TargetTrack1SHA256) {
    return DumpFindings{kAlreadyPatched};
  }
  Result<Track1Survey> survey = surveyTrack1(track);
  if (!survey.ok()) return survey.status();
  return describeTrack1(*survey, header.OrigTrack1Bytes / kRawSectorBytes);
}

Result<DumpFindings> diagnoseTrack2(fileops::TrackSource& track,
                                    const fileops::FileDigest& measured,
                                    const PatchHeader& header) {
  DumpFindings lines;
  if (measured.byteCount > 0) {
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kAudioBlockBytes]);
    // Empty until a byte has been read, so that a track of zeros is not confused with one that
    // gave no bytes.
    std::optional<uint8_t> first;
    bool same = true;
    while (same) {
      Result<size_t> got = readTrackBlock(track, std::span(block.get(), kAudioBlockBytes));
      if (!got.ok()) return got.status();
      if (*got == 0) break;
      // Taken from the first block alone and kept for the later ones; a track that changes to
      // another constant byte in a later block is therefore not reported.
      if (!first) first = block[0];
      same = std::all_of(block.get(), block.get() + *got, [&](uint8_t b) { return b == *first; });
      if (*got < kAudioBlockBytes) break;
    }
    if (same && first) lines.push_back(text::format(kAudioNotRead, static_cast<unsigned>(*first)));
  }
  // Negative when the track is short. With a retail size of 2,869,440 bytes, a file of 2,516,640
  // gives -352,800, exactly the pregap; a difference of any other size adds no line.
  const int64_t beyondRetail = measured.byteCount - header.OrigTrack2Bytes;
  if (beyondRetail == -kPregapBytes) lines.push_back(kPregapLeftOut);
  if (beyondRetail == kPregapBytes) lines.push_back(kPregapAdded);
  return lines;
}

namespace {

using Diagnosis = Result<DumpFindings> (*)(fileops::TrackSource&, const fileops::FileDigest&,
                                           const PatchHeader&);

// Opens the track anew because the diagnosis must start at its first byte. A read error drops the
// findings altogether, so the text is never a partial diagnosis.
std::string mismatchFindings(Diagnosis diagnose, const fileops::TrackLocation& location,
                             const fileops::FileDigest& measured, const PatchHeader& header,
                             fileops::TrackOpener& tracks) {
  Result<std::unique_ptr<fileops::TrackSource>> track = tracks.open(location);
  if (!track.ok()) return {};
  Result<DumpFindings> findings = diagnose(**track, measured, header);
  if (!findings.ok()) return {};
  std::string text;
  // The line break goes in front, so the text can be appended directly to a message, and no
  // findings leave it empty.
  for (const std::string& line : *findings) text += "\n" + line;
  return text;
}

}  // namespace

std::string track1MismatchFindings(const fileops::TrackLocation& location,
                                   const fileops::FileDigest& measured, const PatchHeader& header,
                                   fileops::TrackOpener& tracks) {
  return mismatchFindings(diagnoseTrack1, location, measured, header, tracks);
}

std::string track2MismatchFindings(const fileops::TrackLocation& location,
                                   const fileops::FileDigest& measured, const PatchHeader& header,
                                   fileops::TrackOpener& tracks) {
  return mismatchFindings(diagnoseTrack2, location, measured, header, tracks);
}

}  // namespace patcher::patch
