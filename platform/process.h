// Child programs and the desktop: start with a working folder, end by pid,
// open a URL or folder through xdg-open (argument vector, never a shell).
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace zq {

// argv[0] is the program (looked up in PATH when it has no "/"). -1 on failure.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& working_folder);
// SIGTERM, then SIGKILL after grace_ms; reaps the child. True when it is gone.
bool EndProgram(pid_t pid, unsigned grace_ms = 2000);
bool ProgramRunning(pid_t pid);

// Opens a URL or a folder with the desktop's handler; false when it could not start.
bool OpenWithDesktop(const std::string& url_or_path);

}  // namespace zq
