#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace zq {
namespace {

// True once pid is gone: reaped when it is our child, else no longer signalable.
bool Gone(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) return true;
  if (r == 0) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;  // not our child
}

bool WaitGone(pid_t pid, unsigned ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Gone(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& working_folder) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  // The child starts with no blocked signals and default dispositions, whatever this process set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

bool EndProgram(pid_t pid, unsigned grace_ms) {
  if (pid <= 0) return false;  // 0 and -1 would signal whole process groups
  if (Gone(pid)) return true;
  kill(pid, SIGTERM);
  if (WaitGone(pid, grace_ms)) return true;
  kill(pid, SIGKILL);
  return WaitGone(pid, 5000);
}

bool ProgramRunning(pid_t pid) { return pid > 0 && !Gone(pid); }

bool OpenWithDesktop(const std::string& url_or_path) {
  // A leading "-" would be read as an option of xdg-open.
  if (url_or_path.empty() || url_or_path[0] == '-') return false;
  pid_t pid = StartProgram({"xdg-open", url_or_path}, "");
  if (pid < 0) return false;
  // xdg-open may linger while the handler starts; reap it without making the caller wait.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace zq
