#!/usr/bin/env python3
"""Prints the benchmark table from the driver's "side figure value" lines."""
import statistics
import sys

ROWS = [
    # figure, label, unit, reference, target (value, "<=" or "<")
    ("title_ms", "title display", "ms", 473, (120, "<=")),
    ("echo_p50_ms", "keystroke echo p50", "ms", 0.12, None),
    ("echo_p99_ms", "keystroke echo p99", "ms", None, (1, "<=")),
    ("echo_max_ms", "keystroke echo max", "ms", 0.21, None),
    ("echo_s5_p50_ms", "echo in clock second 5 p50", "ms", None, None),
    ("echo_s5_max_ms", "echo in clock second 5 max", "ms", None, None),
    ("echo_other_p50_ms", "echo in other seconds p50", "ms", None, None),
    ("echo_other_max_ms", "echo in other seconds max", "ms", None, None),
    ("enter_ms", "Enter to answer", "ms", 42, (5, "<=")),
    ("idle_cpu_pct", "idle CPU", "% core", 0.21, (0.2, "<=")),
    ("idle_wakeups_s", "idle wake-ups", "/s", 78, None),
    ("hwm_kb", "peak RSS (VmHWM)", "KB", 1.7 * 1024, (4 * 1024, "<=")),
    ("private_kb", "private memory", "KB", 0.24 * 1024, (1024, "<=")),
    ("startup_ms", "start-up", "ms", 5, (5, "<=")),
    ("many_cpu_pct", "100 nodes CPU", "% core", None, (25, "<")),
    ("many_private_mb", "100 nodes private", "MB", None, (100, "<=")),
]


def fmt(v):
    if v is None:
        return "-"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    return "%.3g" % v


def main():
    data = {}
    for line in open(sys.argv[1]):
        side, name, value = line.split()
        data.setdefault((side, name), []).append(float(value))
    runs = max((len(v) for v in data.values()), default=0)
    print("%d runs each; median [min - max]\n" % runs)
    head = "| figure | unit | this tree | baseline | reference | target | met |"
    print(head)
    print("|" + "---|" * 7)
    for name, label, unit, ref, target in ROWS:
        cells = []
        for side in ("bench", "bench-baseline"):
            v = data.get((side, name))
            if not v:
                cells.append("-")
                continue
            cells.append("%s [%s - %s]" % (fmt(statistics.median(v)), fmt(min(v)), fmt(max(v))))
        met = "-"
        tgt = "-"
        mine = data.get(("bench", name))
        if target:
            tgt = "%s %s" % (target[1], fmt(target[0]))
            if mine:
                m = statistics.median(mine)
                met = "yes" if (m <= target[0] if target[1] == "<=" else m < target[0]) else "NO"
        print("| %s | %s | %s | %s | %s | %s | %s |" % (label, unit, cells[0], cells[1], fmt(ref), tgt, met))


if __name__ == "__main__":
    main()
