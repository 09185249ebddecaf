#include "patcher/frontend/frontend.h"

#include <optional>
#include <span>

#include "patcher/cli/command_line.h"
#include "patcher/frontend/options.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/console.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/interrupt.h"
#include "patcher/platform/interruptible_file_system.h"
#include "patcher/platform/paths.h"
#include "patcher/status/status.h"
#include "patcher/frontend/track_discovery.h"

namespace patcher {
namespace {

constexpr const char* TracksNotFound =
    "could not locate retail Japanese Track 1.bin (481,720,176 bytes) and Track 2.bin "
    "(2,869,440 bytes)";

Status runWithTracks(const std::string& patchPath, const Result<TrackPair>& found,
                     const Options& options, const std::string& folder) {
  if (!found.ok()) return found.status();
  const TrackPair& tracks = found.value();
  if (!tracks.complete()) return Status::error(TracksNotFound);
  const std::string outDir = options.out.empty() ? paths::native::join(folder, DefaultOutputName)
                                                 : options.out;
  // From here on Ctrl+C, a termination request or the console's closing
  // stops the run at its next file operation, which then takes away what
  // the run made; before, nothing is made, and the program just ends.
  platform::catchInterrupts();
  platform::InterruptibleFileSystem fs(platform::interruptRequested);
  const Status run = patch::runPatch(patchPath, tracks.track1, tracks.track2, outDir,
                                     outputFormat(options.format, tracks.track1.kind), fs);
  platform::stopCatchingInterrupts();
  return run;
}

// Everything after a command line that asks for a run.
int runWithOptions(const Options& given) {
  Options options = given;
  // Read as every other Windows program reads them ("C:\disc.\Track 1.bin"
  // opens "C:\disc\Track 1.bin"), so the files opened are the ones the
  // containment check reasons about. The output folder keeps its spelling:
  // a name that Windows would shorten is refused there, before anything is made.
  for (std::string* typed : {&options.track1, &options.track2, &options.patch}) {
    *typed = paths::native::asWindowsOpensIt(*typed);
  }
  const std::string folder = programFolder();
  const std::string patchPath = resolvePatchPath(options.patch, folder);
  const bool interactive = options.track1.empty();
  // Once the disc folder is known (dropped or given at start, else typed at
  // the prompt) the player only watches: a click into the window must not
  // hold the output.
  std::optional<platform::QuickEditOff> quickEditOff;
  if (!interactive || !options.positional.empty()) quickEditOff.emplace();
  const Result<TrackPair> tracks =
      interactive ? locateTrackPair(options.positional)
                  : TrackPair{fileops::TrackLocation::wholeFile(options.track1),
                              fileops::TrackLocation::wholeFile(options.track2)};
  if (!quickEditOff) quickEditOff.emplace();

  const Status result = runWithTracks(patchPath, tracks, options, folder);
  if (!result.ok()) platform::writeStderr("\nERROR: " + result.message() + "\n");
  quickEditOff->restore();

  // A player who stopped the run has read enough.
  if (interactive && result.kind() != ErrorKind::kInterrupted) {
    // Keeps a console window opened by a drop open until the user has read it.
    platform::writeStdout("\nPress Enter to exit...\n");
    // An Enter pressed while the run worked must not close the window unread.
    platform::discardConsoleInput();
    platform::LineReader().readLine();
  }
  return result.ok() ? 0 : 1;
}

}  // namespace

patch::OutputFormat outputFormat(const std::string& formatOption,
                                 fileops::TrackLocation::Kind dumpTrack1) {
  if (formatOption.empty()) {
    return dumpTrack1 == fileops::TrackLocation::Kind::kChdTrack ? patch::OutputFormat::kChd
                                                                 : patch::OutputFormat::kCueBin;
  }
  return formatOption == "chd" ? patch::OutputFormat::kChd : patch::OutputFormat::kCueBin;
}

std::string programFolder() {
  const std::optional<std::string> executable = platform::executablePath();
  return executable ? paths::native::dir(*executable) : ".";
}

std::string resolvePatchPath(const std::string& patchOption, const std::string& programFolder) {
  if (!patchOption.empty()) return patchOption;
  const std::string besideProgram = paths::native::join(programFolder, DefaultPatchName);
  if (platform::systemFileSystem().stat(besideProgram).ok()) return besideProgram;
  if (platform::systemFileSystem().stat(DefaultPatchName).ok()) return DefaultPatchName;
  return besideProgram;
}

int runFrontEnd(const std::vector<std::string>& arguments) {
  return cli::runCommandLine(std::span(arguments), "", parseCommandLine, usageText, runWithOptions);
}

}  // namespace patcher
