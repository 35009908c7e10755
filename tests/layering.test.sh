# The include graph of src/ against the area table of ARCHITECTURE.md: an area includes only the
# headers of the areas its row allows (and of the areas those allow), the table has no cycle, and
# every folder of src/ has its row. base/ also includes no system header: only the C and C++
# standard libraries, the vendored kernels below, and the few C-library headers named per file.
root=${KIV_SOURCE_DIR:?run this through ctest}
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
doc = open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8").read()
table = doc.split("## Areas", 1)[1].split("\n## ", 1)[0]
allowed = {}
for line in table.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 3 or cells[0] in ("area", "") or set(cells[0]) <= set("-"):
        continue
    allowed[cells[0]] = [a.strip() for a in cells[2].split(",") if a.strip()]

src = os.path.join(root, "src")
folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
# A tool's script binding (src/<tool>/script, or src/<tool>/<part>/script) is an area of its own
# beside the tool's core.
nested = []
for d in folders:
    for base, dirs, _ in os.walk(os.path.join(src, d)):
        if os.path.basename(base) == "script":
            nested.append(os.path.relpath(base, src).replace(os.sep, "/"))
folders += sorted(nested)
# A row may also name a deeper folder that is a part of its own (webview/webkit).
folders += sorted(a for a in allowed if "/" in a and a not in folders and os.path.isdir(os.path.join(src, a)))
faults = []
for folder in folders:
    if folder not in allowed:
        faults.append(f"src/{folder} has no row in ARCHITECTURE.md")
for area, uses in allowed.items():
    if area not in folders:
        faults.append(f"ARCHITECTURE.md names {area}, which is no folder of src/")
    for used in uses:
        if used not in allowed:
            faults.append(f"{area} may use {used}, which has no row")

# Every area an area may reach, through the rows it names; a cycle is a fault.
reach = {}
def reachable(area, path=()):
    if area in path:
        faults.append("cycle: " + " -> ".join(path + (area,)))
        return set()
    if area not in reach:
        found = set()
        for used in allowed.get(area, []):
            found |= {used} | reachable(used, path + (area,))
        reach[area] = found
    return reach[area]
for area in allowed:
    reachable(area)

# The C and C++ sources of an area: (path, file name, text).
def sources(folder):
    for base, dirs, files in os.walk(os.path.join(src, folder)):
        # A folder below that is an area of its own is checked as that area.
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(base, d), src).replace(os.sep, "/") not in allowed]
        for name in files:
            if name.endswith((".h", ".cpp", ".c", ".inc")):
                path = os.path.join(base, name)
                yield path, name, open(path, encoding="utf-8", errors="replace").read()

def fault_at(path, text, match, what):
    line = text.count("\n", 0, match.start()) + 1
    faults.append(f"{os.path.relpath(path, root)}:{line}: {what}")

include = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+(?:/[a-z_0-9]+)*)/[^"/]*"', re.M)
# The area of an included header: the longest folder prefix of its path that is an area.
def area_of(directory):
    parts = directory.split("/")
    for n in range(len(parts), 0, -1):
        if "/".join(parts[:n]) in allowed:
            return "/".join(parts[:n])
    return parts[0]
for folder in folders:
    if folder not in allowed:
        continue
    for path, _, text in sources(folder):
        for match in include.finditer(text):
            target = area_of(match.group(1))
            if target == folder or target not in allowed or target in reach[folder]:
                continue
            fault_at(path, text, match, f"{folder} includes {target}/, which ARCHITECTURE.md does not let it use")

# The engine-free areas include no engine header: engine/ is outside what their rows reach, and
# the engine's own headers are checked here.
engine_header = re.compile(r'^\s*#\s*include\s+<(JavaScriptCore|wtf|bmalloc)/', re.M)
for folder in ("io", "proto", "shell/syntax", "sql", "css", "markdown", "devserver", "redis", "s3", "image", "install", "webview", "webview/webkit"):
    for path, _, text in sources(folder):
        for match in engine_header.finditer(text):
            fault_at(path, text, match, f"{folder} is engine-free and includes <{match.group(1)}/...>")
# The HTML core stands on nothing; only its script binding (html/script/) sees the engine and the VM.
for path, _, text in sources("html"):
    if os.sep + "script" + os.sep in os.path.relpath(path, os.path.join(src, "html")) or os.path.relpath(path, os.path.join(src, "html")).startswith("script" + os.sep):
        continue
    for match in engine_header.finditer(text):
        fault_at(path, text, match, f"the html core is engine-free and includes <{match.group(1)}/...>")
    for match in include.finditer(text):
        if match.group(1) != "html":
            fault_at(path, text, match, f"the html core includes {match.group(1)}/, but stands on nothing")

# base/ stands on nothing: besides the standard libraries, only mimalloc, zlib, xxHash, highway and
# the compiler's vector intrinsics and CPUID header, and, per file, the C-library calls that are no system access of
# their own (the allocator's scratch mapping, panic's last words before the crash handler, a yield
# while another thread computes a once-value, the IPv6 address test of the URL formatter).
c_headers = {"assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "math.h",
             "stdarg.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "wchar.h"}
vendored = re.compile(r"^(mimalloc\.h|zlib\.h|xxhash\.h|hwy/[a-z_0-9/]+\.h|[a-z0-9]*intrin\.h|cpuid\.h)$")
base_c_library = {"allocator.cpp": {"sys/mman.h"}, "panic.cpp": {"unistd.h"},
                  "once_value.h": {"sched.h"}, "fmt.cpp": {"arpa/inet.h"}}
system_include = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
for path, name, text in sources("base"):
    for match in system_include.finditer(text):
        header = match.group(1)
        if ("." not in header and "/" not in header) or header in c_headers or vendored.match(header):
            continue
        if header in base_c_library.get(name, ()):
            continue
        fault_at(path, text, match, f"base includes <{header}>, a system header")

for fault in faults:
    print(fault)
print(f"{len(allowed)} areas checked, {len(faults)} faults")
sys.exit(1 if faults else 0)
PY
