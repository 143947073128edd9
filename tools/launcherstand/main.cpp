// Stands in for the desktop's URL and folder opener in tests: appends each of
// its arguments, one per line, to the file named by XE_LAUNCHER_RECORD, and
// exits with 0 (1 when it cannot record).

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* record = std::getenv("XE_LAUNCHER_RECORD");
    if (!record)
    {
        return 1;
    }
    std::FILE* file = std::fopen(record, "a");
    if (!file)
    {
        return 1;
    }
    for (int i = 1; i < argc; ++i)
    {
        std::fprintf(file, "%s\n", argv[i]);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
