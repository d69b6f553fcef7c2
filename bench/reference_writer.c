/* The reference writer: the least a program can do to blink a board. It writes
 * the frames reference_frames gives (on standard input) on an absolute
 * schedule, one period's frames at each tick, alternating high and low, and
 * reads the answers that came in meanwhile at the next tick.
 *
 *   reference_frames OUTPUT... | reference_writer DEVICE PERIOD_MS PERIODS
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* A line with more than 64 frames makes parse_line fail. The arrays are fixed at this size, so a
   period needs no allocation while the schedule runs. */
enum { kMaxFrames = 64, kMaxFrame = 64 };

struct period {
    int count;
    size_t length[kMaxFrames];
    unsigned char bytes[kMaxFrames][kMaxFrame];
};

/* Splits a line at its spaces into frames, two hex digits a byte: "a501 02" gives count 2, with
   lengths 2 and 1. Returns 0 when there is at least one frame, and -1 for an empty line or one
   past the frame limit. */
static int parse_line(const char *line, struct period *p)
{
    p->count = 0;
    for (const char *word = line; *word && *word != '\n';) {
        if (*word == ' ') {
            ++word;
            continue;
        }
        if (p->count == kMaxFrames)
            return -1;
        size_t n = 0;
        unsigned byte;
        while (word[0] && word[0] != ' ' && word[0] != '\n' && sscanf(word, "%2x", &byte) == 1 && n < kMaxFrame) {
            p->bytes[p->count][n++] = (unsigned char)byte;
            word += 2;
        }
        p->length[p->count++] = n;
    }
    return p->count > 0 ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: reference_frames OUTPUT... | reference_writer DEVICE PERIOD_MS PERIODS\n");
        return 2;
    }
    static struct period periods[2];
    static char line[8192];
    /* The first line holds the count of answer bytes, which is not needed here: the next fgets
       overwrites it. The second line becomes periods[0], the high frames, and the third
       periods[1], the low ones. */
    if (!fgets(line, sizeof line, stdin) || !fgets(line, sizeof line, stdin) || parse_line(line, &periods[0]) ||
        !fgets(line, sizeof line, stdin) || parse_line(line, &periods[1])) {
        fprintf(stderr, "reference_writer: no frames on standard input\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios tio;
    if (fd < 0 || tcgetattr(fd, &tio) != 0) {
        fprintf(stderr, "reference_writer: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    /* With both at 0 a read returns at once with whatever has come in, so draining the answers
       cannot delay a tick. */
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);

    const long long period_ns = atoll(argv[2]) * 1000000LL;
    const long long count = atoll(argv[3]);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* One tick more than there are periods: with PERIODS 2, ticks 0 and 1 write, and tick 2 only
       collects the last answers and leaves. */
    for (long long n = 0; n <= count; ++n) {
        /* Counted from the start and not from the last wake-up, so lateness does not add up. A
           start at 5.9 s with a 200 ms period puts tick 1 at 6100000000 ns, split below into 6 s
           and 100000000 ns. */
        const long long at = start.tv_sec * 1000000000LL + start.tv_nsec + n * period_ns;
        const struct timespec due = {(time_t)(at / 1000000000LL), (long)(at % 1000000000LL)};
        /* clock_nanosleep returns the error number itself instead of setting errno. As the
           deadline is absolute, sleeping again after a signal does not lengthen the wait. */
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
        }
        unsigned char answers[4096];
        /* A full buffer may mean that more is waiting, so read again; a short read, nothing or an
           error ends the loop. */
        while (read(fd, answers, sizeof answers) == (ssize_t)sizeof answers) {
        }
        if (n == count)
            break;
        /* Even ticks take the high frames, odd ones the low. */
        const struct period *p = &periods[n & 1];
        /* Each frame goes out in a write of its own. On this non-blocking descriptor a full output
           queue shows up as a short or failed write, which ends the run with status 1. */
        for (int i = 0; i < p->count; ++i)
            if (write(fd, p->bytes[i], p->length[i]) != (ssize_t)p->length[i])
                return 1;
    }
    close(fd);
    return 0;
}
