// GStreamer's RTSP server as a test peer: gst_rtsp_fixture.py run by the
// system Python (ZQ_GST_FIXTURE names the script).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rtsp_test {

// The fixture process: started with a pipe on stdin (closing it ends the server).
class GstServer {
 public:
  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    // Its error output goes to a file of its own, for the test to show when it dies.
    int errors = mkstemp(error_file_);
    if (errors < 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(errors, 2);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(ZQ_GST_FIXTURE)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(errors);
    stdin_ = in[1];
    stdout_ = out[0];
    std::string line;
    char ch;
    pollfd p{stdout_, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(stdout_, &ch, 1) == 1 && ch != '\n') line += ch;
    if (line.rfind("READY ", 0) != 0) return false;
    port_ = std::stoi(line.substr(6));
    return true;
  }
  ~GstServer() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0) {
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    unlink(error_file_);
  }
  int port() const { return port_; }
  // False once the server process has ended (it is reaped then).
  bool Alive() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // What it wrote on its error output so far.
  std::string Errors() const {
    std::string text;
    char buf[4096];
    int fd = open(error_file_, O_RDONLY);
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    return text;
  }

 private:
  char error_file_[32] = "/tmp/gst_fixture_XXXXXX";
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, port_ = 0;
};

inline bool HaveGstRtspServer() {
  return system(
             "/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
             "from gi.repository import GstRtspServer\" >/dev/null 2>&1") == 0;
}

}  // namespace rtsp_test
