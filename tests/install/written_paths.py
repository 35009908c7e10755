# Reads an `strace -f -y` log and prints every path a process created, wrote, renamed, linked,
# removed or changed the mode of, outside the folders given after the log, one per line.
#   python3 written_paths.py trace.log /allowed/folder [/another ...]
import os, re, sys

log, allowed = sys.argv[1], [os.path.realpath(a) for a in sys.argv[2:]]
# The calls that change the file system, and which of their string arguments are paths changed
# (the others are read: a link's target, a rename's source is changed too).
changing = {
    "open": [0], "openat": [1], "creat": [0], "mkdir": [0], "mkdirat": [1], "rmdir": [0],
    "unlink": [0], "unlinkat": [1], "rename": [0, 1], "renameat": [1, 3], "renameat2": [1, 3],
    "link": [1], "linkat": [3], "symlink": [1], "symlinkat": [2], "chmod": [0], "fchmodat": [1],
    "truncate": [0], "utimensat": [1], "fchownat": [1], "chown": [0], "lchown": [0],
}
writes = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")
line_re = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
cwd = {}

def split_args(text):
    args, depth, current, quoted, escape = [], 0, "", False, False
    for ch in text:
        if quoted:
            current += ch
            if escape:
                escape = False
            elif ch == "\\":
                escape = True
            elif ch == '"':
                quoted = False
            continue
        if ch == '"':
            quoted = True
        elif ch in "[{(<":
            depth += 1
        elif ch in "]})>":
            depth -= 1
        elif ch == "," and depth == 0:
            args.append(current.strip())
            current = ""
            continue
        current += ch
    args.append(current.strip())
    return args

def folder_of(arg, pid):
    # "AT_FDCWD</x>" or "5</x>": the folder in the brackets; a bare AT_FDCWD: the process's last known one.
    m = re.search(r"<(.*)>$", arg)
    if m:
        return m.group(1)
    return cwd.get(pid)

seen = set()
for line in open(log, errors="replace"):
    m = line_re.match(line)
    if not m:
        continue
    pid, call, args_text, result = m.group(1), m.group(2), m.group(3), int(m.group(4))
    for found in re.finditer(r"AT_FDCWD<([^>]*)>", args_text):
        cwd[pid] = found.group(1)
    if call not in changing or result < 0:
        continue
    args = split_args(args_text)
    if call in ("open", "openat", "creat"):
        flags = args[1] if call == "open" else (args[2] if call == "openat" else "O_CREAT")
        if call != "creat" and not writes.search(flags):
            continue
    for index in changing[call]:
        if index >= len(args) or not args[index].startswith('"'):
            continue
        path = args[index][1:-1].encode().decode("unicode_escape")
        if not path.startswith("/"):
            relative_to_folder = call.endswith("at") or call.endswith("at2")
            base = folder_of(args[index - 1], pid) if relative_to_folder else cwd.get(pid)
            if base is None:
                base = "?"
            path = os.path.join(base, path)
        path = os.path.normpath(path)
        if path.startswith(("/dev/", "/proc/")) or path == "/dev/null":
            continue
        if any(path == a or path.startswith(a + "/") for a in allowed):
            continue
        if path not in seen:
            seen.add(path)
            print(path)
