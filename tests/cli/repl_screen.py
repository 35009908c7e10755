# Replays what `kiv repl` wrote as a terminal would show it: carriage returns, line clears and
# cursor moves redraw the current line, colour sequences are dropped. Prints the screen after the
# banner (its first three lines), with the trailing spaces of each line removed.
import re
import sys

data = sys.stdin.buffer.read().decode("utf-8", "replace")
lines = [[]]
col = 0
i = 0
csi = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")
osc = re.compile(r"\x1b\][^\x07]*\x07")
while i < len(data):
    c = data[i]
    if c == "\x1b":
        m = csi.match(data, i)
        if m:
            arg, final = m.group(1), m.group(2)
            if final == "K":
                lines[-1] = []
            elif final == "C":
                col += int(arg or "1")
            elif final == "J" or final == "H":
                pass
            i = m.end()
            continue
        m = osc.match(data, i)
        if m:
            lines[-1].extend("<clipboard>")
            col = len(lines[-1])
            i = m.end()
            continue
        i += 1
        continue
    if c == "\r":
        col = 0
    elif c == "\n":
        lines.append([])
        col = 0
    else:
        row = lines[-1]
        while len(row) < col:
            row.append(" ")
        if col < len(row):
            row[col] = c
        else:
            row.append(c)
        col += 1
    i += 1
text = ["".join(row).rstrip() for row in lines[3:]]
sys.stdout.write("\n".join(text) + "\n")
