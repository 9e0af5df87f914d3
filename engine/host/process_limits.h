#pragma once

// Process-wide settings the engine makes once at start:
//  - every connection holds descriptors (control socket, data socket,
//    files), so the engine lifts its own limit of open descriptors to the
//    hard limit the system grants it;
//  - the allocator keeps memory it gets back for reuse (see
//    KeepFreedMemoryForReuse);
//  - what it creates is not for every local user to read (see
//    RestrictCreatedFileModes).

#include <sys/types.h>

namespace ZORAD {

// Raises RLIMIT_NOFILE's soft limit to its hard limit. Returns the soft
// limit in force afterwards (0 when it cannot be read).
unsigned long RaiseOpenFileLimit();

// By default the C library hands memory back to the system as soon as a
// few hundred KiB lie free at the top of a thread's heap, and maps every
// block of 128 KiB or more on its own. A listing of a big directory
// allocates and frees several such blocks on pool threads, so every
// listing paid for unmapping them (a TLB shoot-down on every processor the
// engine's threads run on) and for faulting fresh pages back in: a quarter
// of its cost. Keeping up to kKeptFreeBytes free per heap and serving
// blocks below kOwnMappingBytes from the heaps removes that; memory still
// goes back to the system beyond those amounts.
void KeepFreedMemoryForReuse();
constexpr int kKeptFreeBytes = 8 * 1024 * 1024;
constexpr int kOwnMappingBytes = 4 * 1024 * 1024;

// The engine runs as root, so uploads, new folders and logs belong to root;
// with the usual umask 022 every local user could read what FTP users put
// there. kEngineUmask keeps them to root and its group (files 0640, folders
// 0750). The systemd unit says the same (UMask=0027), so that it holds
// from the process's first instruction. Returns the umask before.
constexpr mode_t kEngineUmask = 027;
mode_t RestrictCreatedFileModes();

}  // namespace ZORAD
