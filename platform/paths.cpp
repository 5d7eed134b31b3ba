/*
 * Maps Windows-style names and the user's folder settings onto Linux paths, and creates, reads and
 * replaces files. Folder lookups try the environment first, where an empty variable counts as
 * unset, and then fall back to configuration or fixed defaults. Replacing a file goes through a
 * temporary file beside it: WriteFileAtomically fills its own, while other writers take one from
 * CreateTempFileBeside and pass it to CommitTempFile or CommitTempFileAsNew, and MoveTemp does the
 * final step for them. The private temporary folder is the one piece of shared state, made once
 * per process and removed at exit.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

namespace zq {
namespace {

// The fallback is worked out by the caller even when the variable is set, so a costly one is paid
// for either way.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". The root is its own parent, which is what
// ends the recursion in CreateFolders.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Joins the components of a drive path below its root. As on Windows, ".." never
// climbs above the drive root.
std::string JoinBelowRoot(const std::string& rest) {
  // Example: "\a\..\..\b\" pushes a, drops it, finds nothing more to drop, pushes b and gives
  // "/b/". Empty parts from doubled separators vanish.
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find_first_of("\\/", pos);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  // A closing separator is kept, except for the bare root: "\" gives an empty string, so the drive
  // folder gets no slash after it.
  bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
  if (trailing && !parts.empty()) out += "/";
  return out;
}

// The desktop's (possibly translated) documents folder from user-dirs.dirs:
// XDG_DOCUMENTS_DIR="$HOME/Dokumente". Empty when not named there.
std::string UserDirsDocuments() {
  std::string text;
  std::string config = EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
  if (!ReadWholeFile(config + "/user-dirs.dirs", &text)) return {};
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The length test makes sure that the closing quote is not the opening one: a line holding
    // just the key also ends in a quote.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With a home of /home/me, "$HOME/Dokumente" becomes "/home/me/Dokumente". A value that is
    // still not absolute is passed over and the search goes on.
    if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

// Both are set once, inside the call_once of PrivateTempFolder, before the exit handler that reads
// them is registered.
std::string g_temp_folder;
pid_t g_temp_owner = 0;

void RemoveTempFolder() {
  if (getpid() != g_temp_owner) return;  // a forked child must not remove its parent's folder
  // The error_code form reports failure without throwing; an exception leaving an exit handler
  // would terminate the process.
  std::error_code ec;
  std::filesystem::remove_all(g_temp_folder, ec);
}

}  // namespace

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string DriveRoot() {
  if (const char* r = std::getenv("ZQ_DRIVE_ROOT"); r && *r) return r;
  return EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share") + "/zq/drives";
}

std::string MapWindowsPath(const std::string& path) {
  // The cast matters for bytes above 127: isalpha is undefined for negative values.
  bool has_drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (!has_drive) {
    std::string out = path;
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  // Only the drive letter is lowered, the rest keeps its case: "C:\Games\A.txt" ends in
  // "/c/Games/A.txt". "C:a" is taken from the drive root, like "C:\a".
  char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  return DriveRoot() + "/" + drive + JoinBelowRoot(path.substr(2));
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  std::string exe = ProgramPath();
  return exe.empty() ? std::string(".") : ParentOf(exe);
}

std::string DocumentsFolder() {
  std::string folder = EnvOr("XDG_DOCUMENTS_DIR", UserDirsDocuments());
  if (folder.empty()) folder = HomeFolder() + "/Documents";
  // The result is not passed on: the name is returned whether or not the folder could be made.
  CreateFolders(folder);
  return folder;
}

std::string PrivateTempFolder() {
  // Tried once per process, even with several threads calling at the same time. If that attempt
  // fails, later calls also get an empty string.
  static std::once_flag once;
  std::call_once(once, [] {
    std::string tmpl = EnvOr("TMPDIR", "/tmp") + "/zq-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;  // leaves the folder name empty
    g_temp_folder = tmpl;
    g_temp_owner = getpid();
    std::atexit(RemoveTempFolder);
  });
  return g_temp_folder;
}

// Climbs to the nearest existing folder, then creates downwards as the recursion returns. Folders
// made on the way get the same mode, less the umask.
bool CreateFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  std::string parent = ParentOf(path);
  if (parent != path && !CreateFolders(parent, mode)) return false;
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // Another process may have made the folder since the check above; that counts as success, but a
  // file of that name does not. A path such as "a/" also ends here, its parent step having just
  // made "a".
  return errno == EEXIST && FolderExists(path);
}

bool CreateNewFile(const std::string& path, unsigned mode) {
  // O_EXCL makes the check and the creation one step, so two processes cannot both be given the
  // same name.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string CreateNumberedFile(const std::string& folder, const std::string& stem, const std::string& ext) {
  // With stem "log" and ext ".txt" the tries are log.txt, log-1.txt and so on up to log-999.txt.
  for (int n = 0; n < 1000; ++n) {
    std::string path = folder + "/" + stem + (n == 0 ? "" : "-" + std::to_string(n)) + ext;
    if (CreateNewFile(path)) return path;
    if (!PathExists(path)) return "";  // not taken, just impossible
  }
  return "";
}

std::FILE* OpenFileBeneath(const std::string& folder, const std::string& relative, unsigned mode) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    // The whole path is checked before anything is opened, so a refusal creates nothing. Empty
    // parts are dropped, so "/a//b" means a/b beneath folder.
    if (part == "..") {
      errno = EACCES;
      return nullptr;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) {
    errno = EISDIR;
    return nullptr;
  }
  // No O_NOFOLLOW here: folder itself may be reached through a link, only what lies beneath it may
  // not.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
    // Each step starts from the descriptor of the folder already held, not from a path, so
    // renaming a folder meanwhile cannot redirect the walk.
    const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    dir = next;
  }
  if (dir < 0) return nullptr;
  // Not blocking, and emptied only once it is known to be a plain file: a pipe
  // or a device at the name is left as it is.
  const int fd = openat(dir, parts.back().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  const int openError = errno;
  close(dir);
  if (fd < 0) {
    errno = openError;
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(fd);
    errno = e;
    return nullptr;
  }
  // fdopen does not truncate, whatever the mode says; ftruncate has done that. On success the FILE
  // owns the descriptor, otherwise it is closed here.
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

bool NameFits(const std::string& path) {
  // PATH_MAX counts the terminating zero, so a path of exactly that length is refused, whereas a
  // part of exactly NAME_MAX bytes still fits.
  if (path.empty() || path.size() >= PATH_MAX) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  return true;
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, so a dangling link counts as absent, as does a path that stat cannot reach for
// lack of permission.
bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

namespace {

// Being in the same folder puts the file on the same file system, which rename needs. mkstemp
// writes the chosen name into temp, and the caller owns the returned descriptor.
int MakeTempBeside(const std::string& path, std::string* temp) {
  *temp = path + ".tmpXXXXXX";
  return mkstemp(temp->data());  // created 0600, so the data is never readable under a wider mode
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode) {
  std::string tmp;
  int fd = MakeTempBeside(path, &tmp);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // Synced before the rename, so that after a crash the name does not point to data that had not
  // reached the disk.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even when a step before it failed; its own error also
  // counts.
  ok = (close(fd) == 0) && ok;
  if (ok) return CommitTempFile(tmp, path, mode);
  int saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return false;
}

std::string CreateTempFileBeside(const std::string& path) {
  std::string tmp;
  int fd = MakeTempBeside(path, &tmp);
  if (fd < 0) return "";
  close(fd);
  return tmp;
}

namespace {

bool MoveTemp(const std::string& temp, const std::string& path, unsigned mode, bool replace) {
  bool moved = false;
  // The mode is set before the move, so the file appears at path with its final permissions. If a
  // step fails, the temporary file is removed and the errno of that step is kept.
  if (chmod(temp.c_str(), static_cast<mode_t>(mode)) == 0) {
    if (replace) {
      moved = rename(temp.c_str(), path.c_str()) == 0;
    } else {
      moved = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
      // File systems without the no-replace rename: a hard link fails the same way on an existing name.
      if (!moved && (errno == EINVAL || errno == ENOSYS) && link(temp.c_str(), path.c_str()) == 0) {
        // Both names now stand for the same file, so removing the temporary one completes the
        // move.
        unlink(temp.c_str());
        return true;
      }
    }
  }
  if (moved) return true;
  int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return false;
}

}  // namespace

bool CommitTempFile(const std::string& temp, const std::string& path, unsigned mode) {
  return MoveTemp(temp, path, mode, true);
}

bool CommitTempFileAsNew(const std::string& temp, const std::string& path, unsigned mode) {
  return MoveTemp(temp, path, mode, false);
}

bool ReadWholeFile(const std::string& path, std::string* data, size_t max_bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string out;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Checked before appending, so no more than max_bytes are stored. With a limit of 100000, a
    // read of 65536 and one of 34464 pass, and one byte more fails. *data is left untouched on
    // failure.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ok = false;
      errno = EFBIG;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  int saved = errno;
  close(fd);
  errno = saved;
  if (ok) *data = std::move(out);
  return ok;
}

std::string KeepAsBad(const std::string& path) {
  for (int n = 1; n < 100; ++n) {
    std::string target = path + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
    if (PathExists(target)) continue;
    return rename(path.c_str(), target.c_str()) == 0 ? target : std::string();
  }
  return {};
}

// An unreadable folder gives an empty list, just like an empty one. The order is that of readdir,
// not sorted.
std::vector<FolderFile> ListRegularFiles(const std::string& folder) {
  std::vector<FolderFile> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  int dfd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    struct statx st {};
    if (statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &st) != 0) continue;
    if (!S_ISREG(st.stx_mode)) continue;
    // stx_mask tells whether the file system really supplied a creation time; without that bit the
    // field must not be used.
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Widened before multiplying, so the product is worked out in 64 bits: 2 s and 5 ns give
    // 2000000005.
    files.push_back({e->d_name, static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec});
  }
  closedir(dir);
  return files;
}

}  // namespace zq
