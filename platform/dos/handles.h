// DOS file handles of the processes of the memory model: each PSP's handle table (20 bytes,
// found through the PSP's table pointer) holds indexes into DOS's system file table, whose
// entries stand for host files. Handles 0-2 of the door are the host's standard input,
// output and error; 3 and 4 are AUX and PRN, devices with no host file. The requests act on
// the current PSP and keep the meaning of interrupt 21h functions 3Ch-46h, 5Ah and 5Bh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/files.h"

namespace dos {

using FileHandle = uint16_t;

int OpenHandle(std::string_view dosName, Access access, FileHandle* handle);            // 3Dh
int CreateHandle(std::string_view dosName, uint8_t attributes, FileHandle* handle);     // 3Ch
int CreateNewHandle(std::string_view dosName, uint8_t attributes, FileHandle* handle);  // 5Bh
// Function 5Ah: *dosName gets the directory plus the name DOS made up; a hidden file's name
// begins with ".", which hides it on the host.
int CreateUniqueHandle(std::string_view directory, uint8_t attributes, FileHandle* handle,
                       std::string* dosName);
int CloseHandle(FileHandle handle);  // 3Eh
// 3Fh and 40h; *done may be short (end of file; for a write, a full disk, as DOS reports
// it). Writing beyond the end allocates the space in between, as DOS does.
int ReadHandle(FileHandle handle, void* buffer, size_t count, size_t* done);
int WriteHandle(FileHandle handle, const void* buffer, size_t count, size_t* done);
int SeekHandle(FileHandle handle, int64_t offset, int origin, uint64_t* position);  // 42h
// Function 4400h: bit 7 a device, bit 15 a file on a network drive.
constexpr uint16_t kDeviceInfoDevice = 0x0080;
constexpr uint16_t kDeviceInfoRemote = 0x8000;
int HandleDeviceInfo(FileHandle handle, uint16_t* info);
int DuplicateHandle(FileHandle handle, FileHandle* duplicate);   // 45h
int ForceDuplicateHandle(FileHandle handle, FileHandle target);  // 46h

// For exec: a new PSP inherits the parent's open handles; at its end they are closed.
void InheritHandles(uint16_t parentPsp, uint16_t childPsp);
void CloseAllHandles(uint16_t psp);
// The host descriptor behind a handle of a PSP; -1 when it is closed or a device without one.
int HostDescriptorOf(uint16_t psp, FileHandle handle);
// The handle of a PSP is one of the door's standard input, output and error as the host
// gave them (not redirected to a file).
bool IsDoorStandardStream(uint16_t psp, FileHandle handle);

// The file table afresh, with the door's standard handles (by the memory model's start).
void StartFileTable(uint16_t doorPsp);

// One file that is removed at every end of the program (signals included) while it is set:
// the swap file, so that no end leaves it behind. Empty: none.
void RemoveAtExit(std::string_view dosName);

// Tests: every file counts as lying on a network drive.
void SetRemoteFilesForTest(bool remote);

}  // namespace dos
