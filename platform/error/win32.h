// Win32 result codes for the errno values the platform layers meet, so callers can show the
// system's message text for them.
#pragma once
#include <cerrno>

namespace platform {

inline long win32FromErrno(int e) {
    switch (e) {
    case 0: return 0;                   // ERROR_SUCCESS
    case ENOENT: return 2;              // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;             // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM: return 5;               // ERROR_ACCESS_DENIED
    case EBADF: return 6;               // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;              // ERROR_NOT_ENOUGH_MEMORY
    case EINVAL: return 87;             // ERROR_INVALID_PARAMETER
    case EEXIST: return 183;            // ERROR_ALREADY_EXISTS
    case ENOEXEC: return 193;           // ERROR_BAD_EXE_FORMAT
    case ENAMETOOLONG: return 206;      // ERROR_FILENAME_EXCED_RANGE
    default: return 31;                 // ERROR_GEN_FAILURE
    }
}

}  // namespace platform
