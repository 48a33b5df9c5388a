#pragma once

// The few POSIX file calls our file code makes (open, fstat, pread), where the C library
// lacks some of them (Windows): there a file opens in binary mode, inherited by no child,
// and pread is a positioned read of the file's handle. Elsewhere this is the system's own.

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <cerrno>
#include <cstddef>
#include <io.h>

#ifndef O_NONBLOCK
#define O_NONBLOCK 0 // a file's reads wait for the disk anyway; a pipe is no file to type
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef F_GETFL
#define F_GETFL 3
#define F_SETFL 4
#endif

namespace brindle::core::posixfile {
using ssize_t = long long;
// Modes never change on Windows: the flags only ever turn O_NONBLOCK off, which is none there.
inline int fcntl(int, int, ...)
{
    return 0;
}
ssize_t pread(int fd, void *buffer, std::size_t size, long long offset);
} // namespace brindle::core::posixfile

using brindle::core::posixfile::fcntl;
using brindle::core::posixfile::pread;
using ssize_t = brindle::core::posixfile::ssize_t;
#else
#include <unistd.h>
#endif
