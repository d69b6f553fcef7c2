/* Runs a program and prints its peak resident memory (KiB) on standard error
 * after it ends, then exits with its status. A child keeps the high-water mark
 * of the process it was forked from across exec, so the program is started
 * from this small one rather than from the benchmark's interpreter. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: max_rss PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("max_rss: fork");
        return 2;
    }
    if (pid == 0) {
        execv(argv[1], argv + 1);
        perror("max_rss: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) {
        perror("max_rss: wait4");
        return 2;
    }
    fprintf(stderr, "max_rss_kib %ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
