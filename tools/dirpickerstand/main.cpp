// Stands in for the desktop's folder chooser in tests. Arguments:
//   --print <text>   writes the text and a newline, exits 0 (a chosen folder)
//   --cancel         exits 1 without output (the user cancelled)
//   --wait [file]    creates the file (when named), then waits until it is
//                    ended by a signal (an open chooser)
// Anything else exits 1.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--print") == 0)
    {
        std::printf("%s\n", argv[2]);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--wait") == 0)
    {
        if (argc == 3)
        {
            std::FILE* marker = std::fopen(argv[2], "w");
            if (!marker)
            {
                return 1;
            }
            std::fclose(marker);
        }
        for (;;)
        {
            ::pause();
        }
    }
    return 1;
}
