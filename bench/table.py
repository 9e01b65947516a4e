#!/usr/bin/env python3
"""Prints the benchmark table from the driver's "side figure value" lines:
this tree, the baseline and the floor (median [min - max] over the runs),
this tree's median as a multiple of the floor's, the peer's figure (the
reference measured beside the floor on the same kind of machine) and the
target."""
import statistics
import sys

ROWS = [
    # figure, label, unit, peer, target (value, "<=" or "<")
    ("title_ms", "connect to whole 64 KB title", "ms", 476, (40, "<=")),
    ("title_1mb_ms", "title of 1 MB", "ms", 7595, (150, "<=")),
    ("echo_p50_ms", "echo p50", "ms", 0.129, None),
    ("echo_p99_ms", "echo p99", "ms", 0.276, (0.2, "<=")),
    ("echo_max_ms", "echo max", "ms", 0.372, (0.5, "<=")),
    ("echo_threads_p50_ms", "echo p50, floor with a reader and a writer thread", "ms", None, None),
    ("echo_threads_p99_ms", "echo p99, floor with a reader and a writer thread", "ms", None, (0.2, "<=")),
    ("echo_threads_max_ms", "echo max, floor with a reader and a writer thread", "ms", None, (0.5, "<=")),
    ("echo1cpu_p50_ms", "echo p50, all on one CPU", "ms", None, None),
    ("echo1cpu_p99_ms", "echo p99, all on one CPU", "ms", None, None),
    ("echo1cpu_max_ms", "echo max, all on one CPU", "ms", None, None),
    ("enter_ms", "Enter to answer and next prompt", "ms", 42.5, (0.2, "<=")),
    ("enter_threads_ms", "Enter, floor with a reader and a writer thread", "ms", None, (0.2, "<=")),
    ("idle_cpu_pct", "idle CPU at the pause prompt", "% core", 0.17, (0.02, "<=")),
    ("idle_wakeups_s", "wake-ups while idle", "/s", 78, (2, "<=")),
    ("hwm_kb", "peak RSS (VmHWM)", "KB", 1.7 * 1024, (2 * 1024, "<=")),
    ("private_kb", "private memory", "KB", 256, (256, "<=")),
    ("private_dirty_kb", "private dirty memory (what one door costs)", "KB", None, None),
    ("private_clean_kb", "private clean memory (the program file's pages)", "KB", None, None),
    ("game_cpu_ms", "CPU for a whole game", "ms", 43, (15, "<=")),
    ("many_cpu_pct", "100 waiting callers CPU", "% core", 14.8, (1, "<=")),
    ("many_private_mb", "100 waiting callers private", "MB", 11.8, (16, "<=")),
    ("many_private_dirty_mb", "100 waiting callers private dirty", "MB", None, None),
    ("last_key_ms", "last key to the caller back at the BBS", "ms", 1.8, (2, "<=")),
    ("startup_ms", "start-up (fork to first byte)", "ms", None, None),
    ("first_title_byte_0ms_ms", "connect to first title bytes, terminal answers at once", "ms", 5.0, None),
    ("first_title_byte_20ms_ms", "connect to first title bytes, terminal answers after 20 ms", "ms", None, None),
    ("first_title_byte_100ms_ms", "connect to first title bytes, terminal answers after 100 ms", "ms", None, None),
    ("first_title_byte_20ms_late_ms", "first title bytes: 20 ms answer later than one at once by", "ms", None, (2, "<=")),
    ("hangup_telnet_ask_p50_ms", "hang-up to door ended, telnet, at the terminal question, p50", "ms", None, (20, "<")),
    ("hangup_telnet_ask_max_ms", "hang-up to door ended, telnet, at the terminal question, max", "ms", None, (20, "<")),
    ("hangup_telnet_title_p50_ms", "hang-up to door ended, telnet, mid-title (1 MB), p50", "ms", None, (20, "<")),
    ("hangup_telnet_title_max_ms", "hang-up to door ended, telnet, mid-title (1 MB), max", "ms", None, (20, "<")),
    ("hangup_telnet_question_p50_ms", "hang-up to door ended, telnet, at the question, p50", "ms", None, (20, "<")),
    ("hangup_telnet_question_max_ms", "hang-up to door ended, telnet, at the question, max", "ms", None, (20, "<")),
    ("hangup_telnet_pause_p50_ms", "hang-up to door ended, telnet, at the pause, p50", "ms", None, (20, "<")),
    ("hangup_telnet_pause_max_ms", "hang-up to door ended, telnet, at the pause, max", "ms", None, (20, "<")),
    ("hangup_raw_ask_p50_ms", "hang-up to door ended, raw, at the terminal question, p50", "ms", None, (20, "<")),
    ("hangup_raw_ask_max_ms", "hang-up to door ended, raw, at the terminal question, max", "ms", None, (20, "<")),
    ("hangup_raw_title_p50_ms", "hang-up to door ended, raw, mid-title (1 MB), p50", "ms", None, (20, "<")),
    ("hangup_raw_title_max_ms", "hang-up to door ended, raw, mid-title (1 MB), max", "ms", None, (20, "<")),
    ("hangup_raw_question_p50_ms", "hang-up to door ended, raw, at the question, p50", "ms", None, (20, "<")),
    ("hangup_raw_question_max_ms", "hang-up to door ended, raw, at the question, max", "ms", None, (20, "<")),
    ("hangup_raw_pause_p50_ms", "hang-up to door ended, raw, at the pause, p50", "ms", None, (20, "<")),
    ("hangup_raw_pause_max_ms", "hang-up to door ended, raw, at the pause, max", "ms", None, (20, "<")),
    ("echo_s5_p50_ms", "echo in clock second 5 p50", "ms", None, None),
    ("echo_s5_max_ms", "echo in clock second 5 max", "ms", None, None),
    ("echo_other_p50_ms", "echo in other seconds p50", "ms", None, None),
    ("echo_other_max_ms", "echo in other seconds max", "ms", None, None),
]

SIDES = ("bench", "bench-baseline", "bench-floor")
# Rows measured on the threaded floor only: this tree's own echo is set
# beside them, for the ratio and the target.
THREADED = {"echo_threads_p50_ms": "echo_p50_ms", "echo_threads_p99_ms": "echo_p99_ms",
            "echo_threads_max_ms": "echo_max_ms", "enter_threads_ms": "enter_ms"}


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
    # Derived, run by run: how much later the title starts for a terminal
    # that answers the door's question after 20 ms.
    for side in SIDES:
        late = data.get((side, "first_title_byte_20ms_ms"), [])
        soon = data.get((side, "first_title_byte_0ms_ms"), [])
        if late and soon:
            data[(side, "first_title_byte_20ms_late_ms")] = [a - b for a, b in zip(late, soon)]
    runs = max((len(v) for v in data.values()), default=0)
    print("%d runs each; median [min - max]\n" % runs)
    print("| figure | unit | this tree | baseline | floor | x floor | peer | target | met |")
    print("|" + "---|" * 9)
    for name, label, unit, peer, target in ROWS:
        cells = []
        medians = {}
        for side in SIDES:
            own = THREADED.get(name) if side == "bench" else None
            v = data.get((side, own or name))
            if not v:
                cells.append("-")
                continue
            medians[side] = statistics.median(v)
            cells.append("%s [%s - %s]" % (fmt(medians[side]), fmt(min(v)), fmt(max(v))))
        ratio = "-"
        mine, floor = medians.get("bench"), medians.get("bench-floor")
        if mine is not None and floor:
            ratio = "%s" % fmt(mine / floor)
        met = "-"
        tgt = "-"
        if target:
            tgt = "%s %s" % (target[1], fmt(target[0]))
            # On a threaded floor row the target is put to that floor.
            judged = floor if name in THREADED else mine
            if judged is not None:
                ok = judged <= target[0] if target[1] == "<=" else judged < target[0]
                met = ("floor " if name in THREADED else "") + ("yes" if ok else "NO")
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |"
              % (label, unit, cells[0], cells[1], cells[2], ratio, fmt(peer), tgt, met))


if __name__ == "__main__":
    main()
