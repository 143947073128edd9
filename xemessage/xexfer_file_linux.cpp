#include "xexfer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool xfer_make_private_dir(const std::string& dir)
{
    if (dir.empty())
    {
        return false;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    {
        return false;
    }
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    {
        return false;
    }
    return true;
}

bool xfer_create_exclusive(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return false;
    }
    ::close(fd);
    return true;
}
