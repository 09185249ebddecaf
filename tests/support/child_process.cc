#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace patcher::test_support {

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. Passing the length explicitly keeps a terminator out of the
  // count; a length of zero would be an error, hence the early return.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

// One argument as CommandLineToArgvW will split it back out.
void appendQuoted(std::wstring& commandLine, const std::wstring& argument) {
  if (!commandLine.empty()) commandLine += L' ';
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    commandLine += argument;
    return;
  }
  commandLine += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are held back until the next character shows whether they need doubling. In a\"b
    // one backslash is pending at the quote, so 2 * 1 + 1 = 3 are written: two stand for the
    // backslash and one escapes the quote.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only where a quote follows them.
    commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    commandLine += c;
  }
  commandLine.append(2 * backslashes, L'\\');
  commandLine += L'"';
}

// Returns once ReadFile fails, which it does when the pipe is empty and its last write end is
// closed.
void drain(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

ChildResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& stdinBytes, const std::string& workingDirectory,
                     OutputStreams streams, std::chrono::seconds timeLimit) {
  ChildResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE pipes[3][2];  // [stream][read end, write end]
  for (auto& pipe : pipes) {
    if (!CreatePipe(&pipe[0], &pipe[1], &inheritable, 0)) {
      ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
      return result;
    }
  }
  // The parent's ends must not leak into the child, or end of input never comes.
  SetHandleInformation(pipes[0][1], HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes[1][0], HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes[2][0], HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine;
  appendQuoted(commandLine, wide(executable));
  for (const std::string& argument : arguments) appendQuoted(commandLine, wide(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = pipes[0][0];
  startup.hStdOutput = pipes[1][1];
  startup.hStdError = streams == OutputStreams::Merged ? pipes[1][1] : pipes[2][1];
  PROCESS_INFORMATION process{};
  const std::wstring wideExecutable = wide(executable);
  const std::wstring wideDirectory = wide(workingDirectory);
  // Wine now and then fails a start under load that it makes the next time
  // (ERROR_INTERNAL_ERROR, 1359); a few tries tell that from a real refusal.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(wideExecutable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, wideDirectory.empty() ? nullptr : wideDirectory.c_str(),
                             &startup, &process);
    startError = GetLastError();
    if (!started && startError != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(pipes[0][0]);
  CloseHandle(pipes[1][1]);
  CloseHandle(pipes[2][1]);
  if (!started) {
    CloseHandle(pipes[0][1]);
    CloseHandle(pipes[1][0]);
    CloseHandle(pipes[2][0]);
    ADD_FAILURE() << "cannot start " << executable << ": error " << startError;
    return result;
  }

  std::thread out([&] { drain(pipes[1][0], result.stdoutBytes); });
  std::thread err([&] { drain(pipes[2][0], result.stderrBytes); });
  size_t written = 0;
  while (written < stdinBytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(stdinBytes.size() - written, 65536));
    if (!WriteFile(pipes[0][1], stdinBytes.data() + written, chunk, &n, nullptr)) break;
    written += n;
  }
  CloseHandle(pipes[0][1]);
  // The outputs end when the child does, so a child that hangs is ended first.
  const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit).count();
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limitMs)) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    result.killed = true;
    ADD_FAILURE() << executable << " was still running after " << timeLimit.count()
                  << " s and was killed";
  }
  out.join();
  err.join();
  CloseHandle(pipes[1][0]);
  CloseHandle(pipes[2][0]);

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  if (!result.killed && GetExitCodeProcess(process.hProcess, &exitCode)) {
    result.exitCode = static_cast<int>(exitCode);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

#else

ChildResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& stdinBytes, const std::string& workingDirectory,
                     OutputStreams streams, std::chrono::seconds timeLimit) {
  ChildResult result;
  // A child that exits without reading its input must not kill the test
  // with SIGPIPE; the write just fails with EPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the original descriptors out of the new program; the copies made by dup2
  // do not inherit the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed: " << strerror(errno);
    return result;
  }
  // Everything the child needs is built before fork: only async-signal-safe
  // calls may run between fork and exec.
  std::vector<std::string> argvStrings{executable};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into argvStrings, which must not change or go away before execv.
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stream buffers copied from the parent. Status 126 means
    // the setup failed, 127 that execv did.
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    const int errTarget = streams == OutputStreams::Merged ? out[1] : err[1];
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(errTarget, 2) < 0) ::_exit(126);
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << strerror(errno);
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }

  // Feed the input and drain both outputs together, so that neither side
  // can block on a full pipe.
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int stdinFd = in[1];
  if (stdinBytes.empty()) {
    ::close(stdinFd);
    stdinFd = -1;
  }
  struct Sink {
    int fd;
    std::string* bytes;
  } sinks[2] = {{out[0], &result.stdoutBytes}, {err[0], &result.stderrBytes}};
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  // A descriptor of -1 marks a finished stream; the loop ends when all three are finished.
  while (stdinFd >= 0 || sinks[0].fd >= 0 || sinks[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Killing it closes its ends of the pipes; its exit status is not its own.
      ::kill(pid, SIGKILL);
      result.killed = true;
      ADD_FAILURE() << executable << " was still running after " << timeLimit.count()
                    << " s and was killed";
      break;
    }
    // poll ignores negative descriptors and reports no events for them, so finished streams can
    // keep their places in the array.
    pollfd fds[3] = {{stdinFd, POLLOUT, 0}, {sinks[0].fd, POLLIN, 0}, {sinks[1].fd, POLLIN, 0}};
    // On a timeout this returns 0, no stream is touched, and the next round finds the deadline
    // passed.
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed: " << strerror(errno);
      break;
    }
    // Any event counts, not just POLLOUT: if the child has closed its input, poll reports an
    // error, and the failing write below then closes this end.
    if (stdinFd >= 0 && fds[0].revents != 0) {
      // The pipe is nonblocking, so a write may take only part of the rest; `written` carries the
      // position to the next round.
      const ssize_t n = ::write(stdinFd, stdinBytes.data() + written, stdinBytes.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdinBytes.size()) {
        ::close(stdinFd);
        stdinFd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (sinks[i].fd < 0 || fds[i + 1].revents == 0) continue;
      char buffer[65536];
      // After the child hangs up, reads still return what is left in the pipe, and only then 0.
      const ssize_t n = ::read(sinks[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i].bytes->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(sinks[i].fd);
        sinks[i].fd = -1;
      }
    }
  }
  // Descriptors are still open here only if the loop was left by a break.
  if (stdinFd >= 0) ::close(stdinFd);
  for (const Sink& sink : sinks) {
    if (sink.fd >= 0) ::close(sink.fd);
  }

  int status = 0;
  // Reaps the child even after a kill, so that no zombie remains; a signal only interrupts the
  // wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.killed) return result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else
    ADD_FAILURE() << executable << " did not exit normally (status " << status << ")";
  return result;
}

#endif

}  // namespace patcher::test_support
