// Where things live: Windows-style paths mapped onto a per-user drive root,
// the program's folder, the documents folders and a private temporary folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zq {

// $HOME, else the password database's home folder.
std::string HomeFolder();

// $ZQ_DRIVE_ROOT, else $XDG_DATA_HOME/zq/drives (~/.local/share/zq/drives).
std::string DriveRoot();

// "X:\a\b" -> "<drive root>/x/a/b"; "X:" -> "<drive root>/x"; "\" becomes "/".
// A path without a drive letter only has its separators turned.
std::string MapWindowsPath(const std::string& path);

// Folder of the running executable, without a trailing "/".
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();

// Public and user documents folders both map to the user's documents folder
// ($XDG_DOCUMENTS_DIR, else ~/Documents); created when missing.
std::string DocumentsFolder();

// A private folder (mode 0700, made with mkdtemp) for this process's temporary files.
std::string PrivateTempFolder();

// mkdir -p; true when the folder exists afterwards.
bool CreateFolders(const std::string& path, unsigned mode = 0755);
// Creates path as a new empty file (never an existing one); false when it exists or cannot be made.
bool CreateNewFile(const std::string& path, unsigned mode = 0644);
// Creates in folder a new empty file stem + ext, or stem + "-1" + ext, "-2" ...
// when the name is taken (files named by the second, from several objects of
// one process or several processes): the path made, "" when none could be.
std::string CreateNumberedFile(const std::string& folder, const std::string& stem, const std::string& ext);
// Whether the file system takes path as a name: no part longer than NAME_MAX
// bytes and the whole shorter than PATH_MAX. Names made from a host's folder
// are refused when they do not fit, never cut (mid-character, at another place).
bool NameFits(const std::string& path);
// Opens relative, a path beneath folder, for reading and writing ("wb+": made
// when missing, emptied when there), following no symbolic link from folder on:
// a link at the name or at a folder on the way, even one swapped in after a
// check, is refused, as are "..", and anything not a regular file. nullptr when
// it cannot be opened (errno tells why).
std::FILE* OpenFileBeneath(const std::string& folder, const std::string& relative, unsigned mode = 0644);
bool FolderExists(const std::string& path);
bool PathExists(const std::string& path);

// Writes data to path through a temporary file and a rename, with the given mode.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode = 0644);
// For writers that need a file name: an empty new file (mode 0600) beside path,
// "" when none can be made (errno tells why). CommitTempFile gives it the mode and
// renames it to path; on failure it removes it. Either way path is never half written.
std::string CreateTempFileBeside(const std::string& path);
bool CommitTempFile(const std::string& temp, const std::string& path, unsigned mode = 0644);
// As CommitTempFile, but never in place of anything already at path (false, errno EEXIST).
bool CommitTempFileAsNew(const std::string& temp, const std::string& path, unsigned mode = 0644);
// false when the file cannot be read or holds more than max_bytes (errno EFBIG).
bool ReadWholeFile(const std::string& path, std::string* data, size_t max_bytes = static_cast<size_t>(-1));

// Moves a file that could not be read or parsed out of the way, beside it as
// "<path>.bad" (else "<path>.bad.2" ... ".bad.99"), never over an earlier one,
// so that what the user had is not lost when defaults replace it.
// The new path, or "" when the file could not be moved.
std::string KeepAsBad(const std::string& path);
// A regular file directly inside a folder and its creation time (nanoseconds since
// 1970; the modification time where the file system keeps no creation time).
struct FolderFile {
  std::string name;
  int64_t created_ns = 0;
};
// Regular files of a folder; symbolic links and everything else are left out.
std::vector<FolderFile> ListRegularFiles(const std::string& folder);

}  // namespace zq
