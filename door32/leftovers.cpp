#include "door32/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace door32 {
namespace {

// The node directory's lock, taken without waiting; -1 when it is held or not ours.
int TakeLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The directory's files (removed one by one), or false when it holds anything else.
bool FilesOf(int dirFd, std::vector<std::string>* names) {
  DIR* dir = fdopendir(dup(dirFd));
  if (!dir) return false;
  bool onlyFiles = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      onlyFiles = false;
    names->push_back(name);
  }
  closedir(dir);
  return onlyFiles;
}

}  // namespace

bool HoldNodeDir(const std::string& path) {
  return TakeLock(path) >= 0;  // kept open: the lock goes with the process
}

int RemoveLeftoverNodeDirs(const std::string& base, const std::string& prefix) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) candidates.push_back(name);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string path = base + "/" + name;
    const int fd = TakeLock(path);
    if (fd < 0) continue;
    std::vector<std::string> files;
    // Empty: a run that has made it and not yet taken its lock, maybe.
    if (FilesOf(fd, &files) && !files.empty()) {
      for (const std::string& file : files) unlinkat(fd, file.c_str(), 0);
      if (rmdir(path.c_str()) == 0) ++removed;
    }
    close(fd);
  }
  return removed;
}

}  // namespace door32
