// DOS file handles over host files (see handles.h).
#include "platform/dos/handles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/memory.h"
#include "platform/pc/pc.h"

namespace dos {
namespace {

// Size of the table inside the PSP itself, and the most handles a child can inherit.
constexpr size_t kPspHandles = 20;

// An entry of DOS's system file table.
struct SystemFile {
  // Set back to -1 once closed, so a freed entry cannot close a descriptor number the host has
  // since given to something else.
  int fd = -1;              // host descriptor; -1 for a device without one
  uint16_t references = 0;  // handle-table entries that point here
  bool device = false;
  // Such an entry also keeps its place with no references left: Install passes over it.
  bool standard = false;  // the host's standard streams are never closed
};

// An entry's position is the byte stored in the handle tables, so entries are reused but not moved
// or erased while in use. The vector is never destroyed, which keeps it usable during exit.
// Growing it invalidates references to its elements.
std::vector<SystemFile>& Table() {
  static auto* table = new std::vector<SystemFile>;
  return *table;
}
bool remoteForTest = false;
// A plain array, so the hook needs no allocation to read it. A first byte of zero means that there
// is no file to remove.
char removeAtExit[PATH_MAX];  // host path; read by the exit hook, also from a signal

// Size and address come from the PSP fields, so a program that moved or enlarged its table is
// followed. The pointer leads into the modelled memory, and writes through it change the table
// itself.
uint8_t* HandleTableOf(uint16_t psp, size_t* count) {
  *count = std::min<size_t>(PeekWord(Linear(psp, kPspHandleCount)), 255);
  return MemoryAt(LinearOf(PeekDword(Linear(psp, kPspHandlePointer))), *count);
}

// The open system file entry behind a handle of a PSP; null when it is closed.
const SystemFile* OpenFileOf(uint16_t psp, FileHandle handle) {
  size_t count = 0;
  const uint8_t* table = HandleTableOf(psp, &count);
  // kHandleUnused needs no test of its own here: Install makes no entry at that index or beyond,
  // so the size check catches it.
  if (handle >= count || table[handle] >= Table().size()) return nullptr;
  const SystemFile& file = Table()[table[handle]];
  return file.references > 0 ? &file : nullptr;
}

// The system file entry behind a handle of the current PSP.
int EntryOf(FileHandle handle, uint8_t* index) {
  size_t count = 0;
  uint8_t* table = HandleTableOf(CurrentPsp(), &count);
  if (handle >= count || table[handle] == kHandleUnused || table[handle] >= Table().size() ||
      Table()[table[handle]].references == 0)
    return kErrInvalidHandle;
  *index = table[handle];
  return kOk;
}

// Drops one reference; the host file closes with the last. After a duplication the count is 2, so
// the first close leaves 1 and the file open.
void Release(uint8_t index) {
  SystemFile& file = Table()[index];
  if (file.references > 0) --file.references;
  if (file.references == 0 && !file.standard && file.fd >= 0) {
    Close(file.fd);
    file.fd = -1;
  }
}

// Puts a host descriptor into a free entry of the file table and of the current PSP's
// handle table; closes it when either is full.
int Install(int fd, FileHandle* handle) {
  size_t count = 0;
  uint8_t* table = HandleTableOf(CurrentPsp(), &count);
  // The lowest free slot is taken, as DOS does. Right after StartFileTable the door's slots 0 to 4
  // are in use, so its first file becomes handle 5 and entry 5.
  size_t slot = 0;
  while (slot < count && table[slot] != kHandleUnused) ++slot;
  std::vector<SystemFile>& files = Table();
  size_t index = 0;
  while (index < files.size() && (files[index].references > 0 || files[index].standard)) ++index;
  if (slot == count || index >= kHandleUnused) {
    Close(fd);
    return kErrTooManyOpenFiles;
  }
  if (index == files.size()) files.emplace_back();
  files[index] = SystemFile{fd, 1, false, false};
  table[slot] = static_cast<uint8_t>(index);
  *handle = static_cast<FileHandle>(slot);
  return kOk;
}

// The host file a request opened (into *fd), installed as a handle.
template <typename Request>
int Installed(Request request, FileHandle* handle) {
  // Read only if the request succeeded. From then on Install owns the descriptor, also when it
  // fails.
  Handle fd = -1;
  int error = request(&fd);
  return error ? error : Install(fd, handle);
}

// AUX and PRN have no descriptor, so reading, writing or seeking on them ends here with
// kErrInvalidHandle.
int HostFd(FileHandle handle, int* fd) {
  uint8_t index = 0;
  int error = EntryOf(handle, &index);
  if (error) return error;
  *fd = Table()[index].fd;
  return *fd < 0 ? kErrInvalidHandle : kOk;
}

bool RemoteFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  // Where f_type is a signed 32-bit type, magic numbers such as 0xFF534D42 would be negative; the
  // cast makes them match the cases.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

void RemoveSwapFileAtExit() {
  if (removeAtExit[0]) unlink(removeAtExit);
  // Cleared so that a second run of the hook removes nothing.
  removeAtExit[0] = '\0';
}

}  // namespace

int OpenHandle(std::string_view dosName, Access access, FileHandle* handle) {
  return Installed([&](Handle* fd) { return Open(dosName, access, fd); }, handle);
}

int CreateHandle(std::string_view dosName, uint8_t attributes, FileHandle* handle) {
  return Installed([&](Handle* fd) { return Create(dosName, attributes, fd); }, handle);
}

int CreateNewHandle(std::string_view dosName, uint8_t attributes, FileHandle* handle) {
  return Installed([&](Handle* fd) { return CreateNew(dosName, attributes, fd); }, handle);
}

int CreateUniqueHandle(std::string_view directory, uint8_t attributes, FileHandle* handle,
                       std::string* dosName) {
  return Installed([&](Handle* fd) { return CreateUnique(directory, attributes, fd, dosName); },
                   handle);
}

int CloseHandle(FileHandle handle) {
  uint8_t index = 0;
  int error = EntryOf(handle, &index);
  if (error) return error;
  size_t count = 0;
  // Only this slot is emptied; duplicates of the handle keep the entry open through their own
  // references.
  HandleTableOf(CurrentPsp(), &count)[handle] = kHandleUnused;
  Release(index);
  return kOk;
}

int ReadHandle(FileHandle handle, void* buffer, size_t count, size_t* done) {
  *done = 0;
  int fd = -1;
  int error = HostFd(handle, &fd);
  return error ? error : Read(fd, buffer, count, done);
}

int WriteHandle(FileHandle handle, const void* buffer, size_t count, size_t* done) {
  *done = 0;
  int fd = -1;
  int error = HostFd(handle, &fd);
  if (error) return error;
  struct stat st;
  // Fails on a pipe or terminal, which then skips the reservation.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  // Only a write that passes the end reserves space. With 100 bytes in the file, the position at
  // 300 and 50 bytes to write, the end will be 350, so 250 bytes are reserved from offset 100.
  if (at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && count > 0 &&
      at + static_cast<off_t>(count) > st.st_size) {
    // DOS gives the file its clusters up to the end of the write: a full disk shows here.
    int e = posix_fallocate(fd, st.st_size, at + static_cast<off_t>(count) - st.st_size);
    // posix_fallocate returns its error and does not set errno. A full disk is success with *done
    // still 0; any other failure is left for Write to meet and report.
    if (e == ENOSPC || e == EFBIG || e == EDQUOT) return kOk;
  }
  error = Write(fd, buffer, count, done);
  // Relies on errno as Write left it, so no other call may come between.
  if (error && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) return kOk;  // short
  return error;
}

int SeekHandle(FileHandle handle, int64_t offset, int origin, uint64_t* position) {
  int fd = -1;
  int error = HostFd(handle, &fd);
  return error ? error : Seek(fd, offset, origin, position);
}

int HandleDeviceInfo(FileHandle handle, uint16_t* info) {
  uint8_t index = 0;
  int error = EntryOf(handle, &index);
  if (error) return error;
  const SystemFile& file = Table()[index];
  struct stat st;
  // Whatever is not a regular file counts as a device, so standard input from a terminal or pipe
  // does, but not when it is redirected from a file.
  if (file.device || (file.fd >= 0 && fstat(file.fd, &st) == 0 && !S_ISREG(st.st_mode))) {
    *info = kDeviceInfoDevice;
  } else {
    *info = (remoteForTest || RemoteFileSystem(file.fd)) ? kDeviceInfoRemote : 0;
  }
  return kOk;
}

// Both handles share one entry and one host descriptor, and therefore one file position.
int DuplicateHandle(FileHandle handle, FileHandle* duplicate) {
  uint8_t index = 0;
  int error = EntryOf(handle, &index);
  if (error) return error;
  size_t count = 0;
  uint8_t* table = HandleTableOf(CurrentPsp(), &count);
  size_t slot = 0;
  while (slot < count && table[slot] != kHandleUnused) ++slot;
  if (slot == count) return kErrTooManyOpenFiles;
  table[slot] = index;
  ++Table()[index].references;
  *duplicate = static_cast<FileHandle>(slot);
  return kOk;
}

int ForceDuplicateHandle(FileHandle handle, FileHandle target) {
  uint8_t index = 0;
  int error = EntryOf(handle, &index);
  if (error) return error;
  size_t count = 0;
  uint8_t* table = HandleTableOf(CurrentPsp(), &count);
  if (target >= count) return kErrInvalidHandle;
  if (handle == target) return kOk;
  // If both handles already share the entry, its count goes from 2 to 3 and back to 2, and the
  // file stays open.
  ++Table()[index].references;
  if (table[target] != kHandleUnused && table[target] < Table().size()) Release(table[target]);
  table[target] = index;
  return kOk;
}

void InheritHandles(uint16_t parentPsp, uint16_t childPsp) {
  size_t parentCount = 0, childCount = 0;
  const uint8_t* parent = HandleTableOf(parentPsp, &parentCount);
  uint8_t* child = HandleTableOf(childPsp, &childCount);
  // Each copied handle adds a reference, so CloseAllHandles for the child does not close the
  // parent's files. With tables of 30 and 20 slots, 20 are copied.
  for (size_t h = 0; h < std::min({parentCount, childCount, kPspHandles}); ++h) {
    child[h] = parent[h];
    if (parent[h] != kHandleUnused && parent[h] < Table().size()) ++Table()[parent[h]].references;
  }
}

void CloseAllHandles(uint16_t psp) {
  size_t count = 0;
  uint8_t* table = HandleTableOf(psp, &count);
  for (size_t h = 0; h < count; ++h) {
    if (table[h] != kHandleUnused && table[h] < Table().size()) Release(table[h]);
    // With each slot emptied, a second call for the same PSP releases nothing.
    table[h] = kHandleUnused;
  }
}

int HostDescriptorOf(uint16_t psp, FileHandle handle) {
  const SystemFile* file = OpenFileOf(psp, handle);
  return file ? file->fd : -1;
}

// Goes by the entry and not by the handle's number: handle 1 forced onto a file gives false, and a
// duplicate of the original handle 1 gives true.
bool IsDoorStandardStream(uint16_t psp, FileHandle handle) {
  const SystemFile* file = OpenFileOf(psp, handle);
  return file && file->standard && !file->device;
}

void StartFileTable(uint16_t doorPsp) {
  std::vector<SystemFile>& files = Table();
  // On a restart, files still open from the previous table are closed before their entries are
  // overwritten.
  for (SystemFile& file : files)
    if (!file.standard && file.fd >= 0) Close(file.fd);
  files.assign({SystemFile{0, 1, false, true}, SystemFile{1, 1, false, true},
                SystemFile{2, 1, false, true}, SystemFile{-1, 1, true, true},
                SystemFile{-1, 1, true, true}});
  uint8_t* table = MemoryAt(Linear(doorPsp, kPspHandleTable), kPspHandles);
  for (uint8_t h = 0; h < 5; ++h) table[h] = h;
}

void RemoveAtExit(std::string_view dosName) {
  // The hook is added once; later calls only change the path it reads.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    pc::AddExitHook(RemoveSwapFileAtExit);
  }
  std::string path;
  // The name is resolved now, while the working directory it may depend on still applies. If that
  // fails or the path does not fit, nothing is removed at exit.
  if (dosName.empty() || HostPath(dosName, false, &path) != kOk || path.size() >= PATH_MAX) {
    removeAtExit[0] = '\0';
    return;
  }
  std::memcpy(removeAtExit, path.c_str(), path.size() + 1);
}

void SetRemoteFilesForTest(bool remote) {
  remoteForTest = remote;
}

}  // namespace dos
