// The file-system calls of XeFile on POSIX: the narrow calls take the UTF-8
// names as they are.

#include "xefile.h"

#include "xeerror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The system's message for an error number, whichever strerror_r variant the C
// library provides.
[[maybe_unused]] const char* error_text(int result, const char* buffer, int errn)
{
    // XSI variant: 0 on success, the text is in the buffer.
    static thread_local char fallback[64];
    if (result == 0)
    {
        return buffer;
    }
    std::snprintf(fallback, sizeof(fallback), "Unknown error %d", errn);
    return fallback;
}

[[maybe_unused]] const char* error_text(const char* result, const char*, int)
{
    // GNU variant: returns the text, which may or may not be in the buffer.
    return result;
}

std::string strerror_text(int errn)
{
    char buffer[256] = {};
    return error_text(strerror_r(errn, buffer, sizeof(buffer)), buffer, errn);
}

// Logs a failed call unless its errno is the accepted one; returns the result
// unchanged.
int warnif(const std::string& desc, const std::string& filename, int rc, int accept = 0)
{
    if (rc < 0)
    {
        const int errn = errno;
        if (errn != accept)
        {
            XE_WARNS("XeFile") << "Couldn't " << desc << " '" << filename << "' (errno " << errn
                               << "): " << strerror_text(errn);
        }
        // Keep errno for the caller, whatever logging did to it.
        errno = errn;
    }
    return rc;
}
} // namespace

int XeFile::mkdir(const std::string& dirname, int perms)
{
    int rc = ::mkdir(dirname.c_str(), static_cast<mode_t>(perms));
    if (rc < 0 && errno == EEXIST)
    {
        // Only a directory that exists counts as made; a file of that name
        // does not.
        struct ::stat st;
        if (::stat(dirname.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        {
            return 0;
        }
        errno = EEXIST;
    }
    return warnif("mkdir", dirname, rc, 0);
}

int XeFile::remove(const std::string& filename, int suppress_error)
{
    return warnif("remove", filename, std::remove(filename.c_str()), suppress_error);
}

int XeFile::rename(const std::string& filename, const std::string& newname, int suppress_error)
{
    return warnif("rename to '" + newname + "' from", filename,
                  std::rename(filename.c_str(), newname.c_str()), suppress_error);
}

int XeFile::rmdir(const std::string& dirname)
{
    return warnif("rmdir", dirname, ::rmdir(dirname.c_str()));
}

int XeFile::stat(const std::string& filename, xestat* filestatus)
{
    return warnif("stat", filename, ::stat(filename.c_str(), filestatus), ENOENT);
}

const std::string& XeFile::tmpdir()
{
    static const std::string dir = []
    {
        const char* env = std::getenv("TMPDIR");
        std::string result = (env && *env) ? env : "/tmp";
        if (result.back() != '/')
        {
            result += '/';
        }
        return result;
    }();
    return dir;
}
