// Whole runs with a pseudo-terminal as their console (POSIX only): what the
// player sees at the end is exactly the stage lines and the summary, the
// progress written over in place; while the run works, the long stages show
// their share on their own lines.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "patcher/patch/pipeline.h"
#include "patcher/platform/console.h"
#include "patcher/platform/interrupt.h"
#include "patcher/platform/interruptible_file_system.h"
#include "patcher/progress/progress_line.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/stage_lines.h"
#include "tests/progress/run_files.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/watching_file_system.h"

namespace patcher::test_support {
namespace {

namespace native = paths::native;

// What a terminal `columns` wide shows of `lines`, printed one after another.
std::vector<std::string> shownLines(const std::vector<std::string>& lines, int columns) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return terminalScreen(text, columns);
}

// The screen's rows up to the summary's, which says how long the run took.
std::vector<std::string> rowsBeforeSuccess(const std::vector<std::string>& screen) {
  std::vector<std::string> rows;
  for (const std::string& row : screen) {
    if (row.starts_with("SUCCESS!")) break;
    rows.push_back(row);
  }
  return rows;
}

// The run in the process on the terminal, with every report shown at once:
// the real console code, isatty and the terminal's width included.
TerminalRun runOnTerminalShowingEveryReport(const RunFiles& files, patch::OutputFormat format,
                                            int columns) {
  return runOnTerminal(
      [&] {
        progress::ProgressLine stages(platform::standardOutputLine(),
                                      {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)});
        const Status run =
            patch::runPatch(files.patch, fileops::TrackLocation::wholeFile(files.track1),
                            fileops::TrackLocation::wholeFile(files.track2), files.out, format,
                            platform::systemFileSystem(), &stages);
        return run.ok() ? 0 : 1;
      },
      columns);
}

TEST(TerminalRunTest, LongStagesShowTheirShareAndEndAsTheirLines) {
  const struct {
    const char* why;
    patch::OutputFormat format;
    const char* const (&lines)[5];
    std::vector<int> withProgress;
    int columns;
  } cases[] = {
      {"cue/bin", patch::OutputFormat::kCueBin, kStageLines, {1, 3, 4, 5}, 120},
      {"CHD", patch::OutputFormat::kChd, kChdStageLines, {1, 4, 5}, 120},
      // The progress is cut to fit a row; the stage lines wrap as they always did.
      {"narrow terminal", patch::OutputFormat::kCueBin, kStageLines, {1, 3, 4, 5}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunFiles files;
    const TerminalRun run = runOnTerminalShowingEveryReport(files, c.format, c.columns);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The stage lines, then the blank row before the summary.
    std::vector<std::string> expected =
        shownLines({std::begin(c.lines), std::end(c.lines)}, c.columns);
    expected.push_back("");
    EXPECT_EQ(rowsBeforeSuccess(terminalScreen(run.output, c.columns)), expected) << run.output;
    for (int stage : c.withProgress) {
      // "[N/5] ... NN%" rewritten on the stage's row.
      const std::regex share("\\r\\[" + std::to_string(stage) + "/5\\][^\\r\\n]* [0-9]+%");
      EXPECT_TRUE(std::regex_search(run.output, share)) << "stage " << stage << run.output;
    }
  }
}

// The program itself: a run quicker than a second shows no progress, and the
// screen holds the same lines as the redirected output.
TEST(TerminalRunTest, TheProgramOnATerminalShowsItsLines) {
  RunFiles files;
  const TerminalRun run = runProgramOnTerminal(
      PATCHER_EXECUTABLE,
      {"-track1", files.track1, "-track2", files.track2, "-patch", files.patch, "-out", files.out},
      120);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> expected(std::begin(kStageLines), std::end(kStageLines));
  expected.push_back("");
  EXPECT_EQ(rowsBeforeSuccess(terminalScreen(run.output, 120)), expected) << run.output;
}

// A run that fails on its way (as one stopped by Ctrl+C does) leaves its
// stage line as printed and its error on a fresh line.
TEST(TerminalRunTest, AnErrorStartsOnAFreshLine) {
  RunFiles files;
  writeFile(files.track2, std::string(1000, 'x'));
  const TerminalRun run = runProgramOnTerminal(
      PATCHER_EXECUTABLE,
      {"-track1", files.track1, "-track2", files.track2, "-patch", files.patch, "-out", files.out},
      120);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::vector<std::string> screen = terminalScreen(run.output, 120);
  ASSERT_GE(screen.size(), 3u) << run.output;
  EXPECT_EQ(screen[0], kStageLines[0]);
  EXPECT_EQ(screen[1], "");
  EXPECT_EQ(screen[2], "ERROR: Track 2 mismatch!");
}

// Ctrl+C typed into the terminal while a stage shows its progress: the
// stage's line is left as it is printed (its share and the terminal's "^C"
// written over) and the error starts on a fresh line. The run in the
// process catches the request as the program does; it waits for it where
// the final check opens the CHD's second track, Track 1's share shown.
TEST(TerminalRunTest, CtrlCOnAProgressLineLeavesTheTerminalClean) {
  RunFiles files;
  const std::string partial = native::join(files.out, "disc.chd.partial");
  bool typed = false;
  const TerminalRun run = runOnTerminal(
      [&] {
        platform::catchInterrupts();
        int opened = 0;
        platform::WatchingFileSystem watching(
            [&](platform::FileOperation operation, const std::string& path) {
              if (operation != platform::FileOperation::OpenRead || path != partial) return;
              if (++opened < 2) return;
              while (!platform::interruptRequested()) std::this_thread::yield();
            });
        platform::InterruptibleFileSystem fs(platform::interruptRequested, watching);
        progress::ProgressLine stages(platform::standardOutputLine(),
                                      {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)});
        const Status result = patch::runPatch(files.patch,
                                              fileops::TrackLocation::wholeFile(files.track1),
                                              fileops::TrackLocation::wholeFile(files.track2),
                                              files.out, patch::OutputFormat::kChd, fs, &stages);
        // As the program prints its error.
        if (!result.ok()) platform::writeStderr("\nERROR: " + result.message() + "\n");
        return result.ok() ? 0 : 1;
      },
      120, ctrlCOnceStageShowsProgress("[5/5]", typed));
  ASSERT_TRUE(typed) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("^C"), std::string::npos) << run.output;  // echoed, then written over
  std::vector<std::string> expected(std::begin(kChdStageLines), std::end(kChdStageLines));
  expected.push_back("");
  expected.push_back("ERROR: interrupted");
  EXPECT_EQ(terminalScreen(run.output, 120), expected) << run.output;
  EXPECT_FALSE(std::filesystem::exists(files.out));
}

}  // namespace
}  // namespace patcher::test_support

#endif  // _WIN32
