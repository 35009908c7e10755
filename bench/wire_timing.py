# What the wire-floor benchmarks share: the median of a few runs of a body, in milliseconds.
import statistics
import time


# The runs are odd in number, so the median is one run's time.
def median(runs, body):
    return statistics.median(timed(body) for _ in range(runs))


def timed(body):
    start = time.perf_counter()
    body()
    return (time.perf_counter() - start) * 1000
