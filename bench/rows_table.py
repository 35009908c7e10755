# The markdown table of bench/all.sh from its rows file: "BENCH" lines (name, load before, load
# after, exit status, seconds, what it measures), each followed by the "ROW" lines its benchmark
# printed (what, kiv, peer, unit, peer name; see bench_row in bench/lib.sh).
# Usage: rows_table.py <rows file> <date> <minutes> <cores> <node version> <commit> <full: 0 or 1>
import sys
rows_file, when, minutes, cores, node_version, commit, full = sys.argv[1:8]

def figure(text, unit):
    value = float(text)
    if value >= 1000:
        shown = f"{value:,.0f}"
    elif value >= 100:
        shown = f"{value:.0f}"
    elif value >= 10:
        shown = f"{value:.1f}"
    elif value >= 1:
        shown = f"{value:.2f}"
    else:
        shown = f"{value:.3g}"
    return f"{shown} {unit}"

def ratio(kiv, peer, unit):
    kiv, peer = float(kiv), float(peer)
    if kiv <= 0 or peer <= 0:
        return ""
    # A rate is better higher, a time lower.
    faster = kiv / peer if unit.endswith("/s") else peer / kiv
    times = faster if faster >= 1 else 1 / faster
    if times < 1.005:
        return "even"
    shown = f"{times:.0f}" if times >= 100 else f"{times:.1f}" if times >= 10 else f"{times:.2f}"
    return f"{shown}x {'faster' if faster >= 1 else 'slower'}"

lines = [line.rstrip("\n").split("\t") for line in open(rows_file) if line.strip()]
out = [f"Measured {when} on one machine ({cores} cores, shared with other work: the load column gives the "
       f"1-minute load average before and after each benchmark), kiv at {commit}, node {node_version}, "
       f"{'each benchmark at its own defaults' if full == '1' else 'the short form of each benchmark'}; "
       f"the whole run took {minutes} minutes.", "",
       "| what | kiv | node (or the peer named) | ratio | load |", "|---|---|---|---|---|"]
notes = []
pending = []
def flush(bench):
    name, before, after, status, seconds, what = bench
    out.append(f"| **{name}** | | | | {before} → {after} |")
    if status != "0":
        reason = {"124": "ran out of time", "137": "ran out of time", "memory": "went over its memory bound"}.get(status, f"failed (exit {status})")
        out.append(f"| {reason} after {seconds} s: rows may be missing | | | | |")
    notes.append(f"- `bench/{name}.sh`: {what}.")
bench = None
for fields in lines:
    if fields[0] == "BENCH":
        if bench:
            flush(bench)
            out.extend(pending)
        bench, pending = fields[1:7], []
    elif fields[0] == "ROW" and len(fields) >= 6:
        _, what, kiv, peer, unit, peer_name = fields[:6]
        try:
            kiv_shown = figure(kiv, unit)
        except ValueError:
            kiv_shown = kiv or "(none)"
        if peer in ("", "-"):
            peer_shown, shown_ratio = "", ""
        else:
            try:
                peer_shown = figure(peer, unit)
                shown_ratio = ratio(kiv, peer, unit)
            except ValueError:
                peer_shown, shown_ratio = peer or "(none)", ""
            if peer_name != "node":
                peer_shown = f"{peer_name}: {peer_shown}"
        pending.append(f"| {what} | {kiv_shown} | {peer_shown} | {shown_ratio} | |".replace("|  |", "| |").replace("|  |", "| |"))
if bench:
    flush(bench)
    out.extend(pending)
print("\n".join(out))
print()
print("What each benchmark measures:")
print()
print("\n".join(notes))
