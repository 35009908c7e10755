// The machine's ceiling for bench/spawn_vs_node.sh: /bin/true started by posix_spawn COUNT times,
// one after another (each waited for with waitpid before the next) and 64 at a time, as spawns per
// second; the median of ROUNDS rounds of each. With WIDTH (1 or 64) set, one round of that width
// only: the bench runs it between its own rounds, so that both see the same load.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int ascending(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(void)
{
    int count = getenv("COUNT") ? atoi(getenv("COUNT")) : 1000;
    int rounds = getenv("ROUNDS") ? atoi(getenv("ROUNDS")) : 5;
    if (rounds < 5) rounds = 5;
    char* args[] = { "/bin/true", 0 };
    int widths[] = { 1, 64 };
    int width_count = 2;
    if (getenv("WIDTH")) {
        widths[0] = atoi(getenv("WIDTH"));
        if (widths[0] != 1 && widths[0] != 64) {
            fprintf(stderr, "WIDTH must be 1 or 64\n");
            return 1;
        }
        width_count = 1;
        rounds = 1;
    }
    double* rates = calloc(rounds, sizeof *rates);
    for (int w = 0; w < width_count; w++) {
        for (int round = 0; round < rounds; round++) {
            double start = now();
            int started = 0, running = 0, status;
            while (started < count || running) {
                for (; running < widths[w] && started < count; started++) {
                    pid_t pid;
                    if (posix_spawn(&pid, args[0], 0, 0, args, environ) != 0) {
                        perror("posix_spawn");
                        return 1;
                    }
                    running++;
                }
                // One at a time waits for that child, as a script awaiting its exit does.
                if (waitpid(-1, &status, 0) > 0) running--;
            }
            rates[round] = count / (now() - start);
        }
        qsort(rates, rounds, sizeof *rates, ascending);
        printf("%s\t%.0f\n", widths[w] == 64 ? "64 at a time" : "sequential", rates[rounds / 2]);
    }
    return 0;
}
