// Runs a command and writes the most memory it held, its peak resident set in KiB, to a file:
// getrusage(RUSAGE_CHILDREN) of a process whose only child is that command, so that no other
// child of the test counts. With a limit in MiB (0: none) the command's address space is held
// below it, so that a reader without bounds fails on its own instead of taking the machine's
// memory.
//
//   peak_memory KIB_FILE LIMIT_MIB COMMAND [ARGUMENT…]
//
// Exits as the command did; 128 + the signal when a signal ended it (134: aborted).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s KIB_FILE LIMIT_MIB COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const long long limitMib = std::atoll(argv[2]);
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        if (limitMib > 0) {
            const rlimit limit{rlim_t(limitMib) << 20, rlim_t(limitMib) << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return 2;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(out) != 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
