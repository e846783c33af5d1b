"""The client's cost figures, measured in one run side by side with a baseline: an empty
Direct2D window with one DirectWrite text (bench/baseline_window_win.cpp) in the same
prefix and on the same display, so that every figure reads as the client's own cost above
what Wine costs any such window. The machine is noisy, so the differences and ratios say
more than any one figure. Called by run.py --figures FILE --baseline PROGRAM;
scripts/bench-end-to-end builds what it needs and writes bench/end_to_end_figures.md.

A frame is one whole repaint of the window sent from the helper (UpdateWindow), less the
round trip of an empty message to the same window; Direct2D draws in software under Wine.
Frames a second are counted from Wine's trace of DXGI (an HWND render target presents its
swap chain once a frame), in a start of the client of its own: the client's frames make
thousands of traced calls, which would slow the other figures. The baseline's few calls
a frame are traced throughout.

Wake-ups are the context switches of every thread of a process, as Linux counts them
(/proc/PID/task/*/status): Wine's own threads included. Under Wine every request to its
server and every round trip to the X server is one, so a woken thread counts many. They
are split into the UI thread (the process's first), Wine's drawing threads (Mesa's
llvmpipe-N and wined3d's command stream, which work once per frame) and the rest. Idle is
measured twice: with the pointer resting on the window, where Wine's emulation of
mouse-leave tracking polls the pointer from the UI thread (Windows does not), and with the
pointer elsewhere. The working set is what Windows reports for the process
(GetProcessMemoryInfo through the helper); the resident set Linux reports for the same
process is split by what its pages belong to (/proc/PID/smaps).
"""

import subprocess
import time
from pathlib import Path

IDLE_S = 60
SERVERS = 4096
SHOWN_S = 30  # the baseline's window after its start
SETTLE_S = 5  # after the window shows: a client's first latency round and start work are over
FRAMES_S = 20  # frames are counted over this long

BASELINE_TITLE = "^Orvanta VPN baseline$"
BASELINE_CLASS = "OrvantaVPN.Baseline"
CLIENT_TITLE = "^Orvanta VPN$"
# Wine's trace of the DXGI calls: a handful of lines a frame, one of them the present.
FRAME_TRACE = "-all,trace+dxgi"
PRESENT = "d3d11_swapchain_Present"

DRAWING_THREADS = ("llvmpipe-", "wined3d_cs")


def switches(pid):
    """The context switches so far of each thread of the process, by thread id: (the
    share it counts in, its name, its count)."""
    counts = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            total = 0
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except OSError:
            continue  # a thread that ended meanwhile
        share = ("ui" if task.name == str(pid) else
                 "drawing" if name.startswith(DRAWING_THREADS) else "other")
        counts[task.name] = (share, name, total)
    return counts


def threads_cell(before, after, seconds):
    """Each thread that woke, in the order the threads were made: its place in that order
    (1 is the UI thread), its name and its wake-ups a second; "none" when none woke."""
    woke = []
    for place, thread in enumerate(sorted(after, key=int), start=1):
        _, name, count = after[thread]
        count -= before.get(thread, (None, name, 0))[2]
        if count > 0:
            woke.append(f"{place} {name} {count / seconds:.1f}/s")
    return ", ".join(woke) or "none"


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


MEMORY_KINDS = (
    ("image", "the program's image"),
    ("wine", "Wine's modules (its DLLs and their Unix halves)"),
    ("libraries", "Unix libraries (Mesa's llvmpipe and LLVM, X, FreeType, fontconfig)"),
    ("fonts", "font files and fontconfig's caches"),
    ("heap", "the Unix heap (malloc of Wine's Unix side, Mesa, FreeType)"),
    ("anonymous", "anonymous memory (Windows heaps and stacks, Wine's and Mesa's buffers)"),
    ("shared", "shared memory (X images, Wine's shared mappings)"),
    ("other", "other mapped files (Wine's locale tables, the registry)"),
)


def memory_kind(path, image):
    lowered = path.lower()
    if lowered.endswith("/" + image.lower()):
        return "image"
    if "/wine/" in lowered and not lowered.startswith("/usr/share/"):
        return "wine"
    if lowered.endswith((".ttf", ".otf", ".ttc", ".pfb")) or "fontconfig" in lowered:
        return "fonts"
    if ".so" in lowered:
        return "libraries"
    if path == "[heap]":
        return "heap"
    if not path or path.startswith("[") or path.startswith("[anon"):
        return "anonymous"
    if path.startswith(("/SYSV", "/memfd:", "/dev/")):
        return "shared"
    return "other"


def resident_by_kind(pid, image):
    """The process's resident KiB by what its pages belong to (MEMORY_KINDS)."""
    kinds = dict.fromkeys((kind for kind, _ in MEMORY_KINDS), 0)
    path = ""
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if "-" in fields[0] and len(fields) >= 5 and ":" not in fields[0]:
            path = fields[5] if len(fields) == 6 else ""
        elif fields[0] == "Rss:":
            kinds[memory_kind(path, image)] += int(fields[1])
    return kinds


def working_set_mib(product, image):
    rows = product.stats(image).get(image, [])
    return rows[0][2] / 2**20 if rows else 0.0


def idle_wakeups(pid, seconds):
    """The wake-ups of `seconds`: a second's share of each of ui, drawing and other, the
    whole as a table cell, and the threads that woke as another (threads_cell)."""
    before = switches(pid)
    time.sleep(seconds)
    after = switches(pid)
    shares = {"ui": 0, "drawing": 0, "other": 0}
    for thread, (share, _, count) in after.items():
        shares[share] += count - before.get(thread, (share, None, 0))[2]
    total = sum(shares.values())
    rates = {share: count / seconds for share, count in shares.items()}
    return rates, (f"{total} ({total / seconds:.1f}/s over {len(after)} threads: "
                   f"UI thread {rates['ui']:.1f}/s, drawing {rates['drawing']:.1f}/s, "
                   f"others {rates['other']:.1f}/s)"), threads_cell(before, after, seconds)


def rest_pointer(product, title, on_window):
    """The pointer still, at the middle of the window or away from it (where the tray
    menu leaves it), then long enough for a hover's fade to settle."""
    if on_window:
        x, y = product.window_origin(title)
        product.xdotool("mousemove", str(x + 200), str(y + 340))
    else:
        product.xdotool("mousemove", "640", "1000")
    time.sleep(1)


def quit_client(product, rows, servers):
    """Quit from the tray; a client that does not end in time is ended, and that noted."""
    started = time.monotonic()
    try:
        product.tray_menu("Up", "Return")
        product.wait_client_gone()
    except Exception:  # the tray or the exit did not answer in time
        product.client.kill()
        product.client.wait(timeout=10)
        product.client = None
        rows.append((f"quit from the tray, {servers} servers",
                     f"not done after {time.monotonic() - started:.0f} s: the window did not answer",
                     "", ""))


def frame_ms(product, rounds, window_class=None):
    """The mean time of a whole repaint of the window, less a message's round trip."""
    extra = [window_class] if window_class else []
    _, paint, round_trip = product.helper("paint", str(rounds), *extra).stdout.split()
    return float(paint) - float(round_trip)


class Presents:
    """The frames a program has presented, read from its Wine trace of DXGI."""

    def __init__(self, path):
        self.path = Path(path)
        self.file = open(self.path, "w")

    def count(self):
        return self.path.read_text(errors="replace").count(PRESENT)

    def rate(self):
        """Frames a second over the next FRAMES_S seconds."""
        before = self.count()
        time.sleep(FRAMES_S)
        return (self.count() - before) / FRAMES_S

    def close(self):
        self.file.close()
        self.path.unlink()


def start_with(product, seed, servers, trace=None):
    product.reset_data()
    seed(product, servers)
    shown_s = product.start_client(trace=trace)
    time.sleep(SETTLE_S)
    return shown_s


def paste_to_list(product, run, servers):
    """Seconds from the Add button to the stored list, and to a window that answers again
    (its first frames with the list drawn)."""
    provider = run.Provider(product.args.provider)
    closed = type("Closed", (), {"port": 9})()
    provider.offer("many", run.links_for([closed] * servers))
    product.reset_data()
    product.start_client()
    started = time.monotonic()
    run.add_link(product, provider.link("many", "many"))
    run.wait_for("the stored list", 300, lambda: any(
        line.startswith("subscription ") for line in product.helper("list").stdout.splitlines()),
        step=0.5)
    stored_s = time.monotonic() - started
    run.wait_for("the window's answer", 300,
                 lambda: product.helper("responsive", check=False).returncode == 0, step=0.5)
    return stored_s, time.monotonic() - started


def measure_window(product, pid, title, image, window_class=None):
    """What both programs are measured for, the same way: the working set and resident set
    after the start, a frame, idle wake-ups with the pointer on the window and away."""
    figures = {"working set": working_set_mib(product, image),
               "resident": resident_kib(pid) / 1024,
               "kinds": resident_by_kind(pid, image),
               "frame": frame_ms(product, 20, window_class)}
    rest_pointer(product, title, on_window=True)
    figures["pointed"] = idle_wakeups(pid, IDLE_S)
    rest_pointer(product, title, on_window=False)
    figures["away"] = idle_wakeups(pid, IDLE_S)
    return figures


def measure_baseline(product, run, work):
    """The baseline's figures: started in the client's prefix and on its display, measured
    as the client is, then ended."""
    program = Path(product.args.baseline)
    # The first window on a display also starts Wine's desktop there: a start of its own,
    # so that the measured one, like the client's, finds it running.
    warm_up = subprocess.Popen([product.wine, str(program)], env=product.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run.wait_for("the baseline's window", SHOWN_S,
                     lambda: product.window_mapped(BASELINE_TITLE))
    finally:
        warm_up.kill()
        warm_up.wait(timeout=10)
    run.wait_for("the baseline's window to go", SHOWN_S,
                 lambda: not product.window_mapped(BASELINE_TITLE))
    presents = Presents(work / "baseline-trace.txt")
    started = time.monotonic()
    process = subprocess.Popen([product.wine, str(program)], env=dict(product.env, WINEDEBUG=FRAME_TRACE),
                               stdout=subprocess.DEVNULL, stderr=presents.file)
    try:
        run.wait_for("the baseline's window", SHOWN_S,
                     lambda: product.window_mapped(BASELINE_TITLE))
        shown_s = time.monotonic() - started
        time.sleep(1 + SETTLE_S)  # as long as a client is left after its start
        figures = measure_window(product, process.pid, BASELINE_TITLE, program.name,
                                 BASELINE_CLASS)
        figures["frames idle"] = presents.rate()
        figures["shown"] = shown_s
        figures["frames"] = {}
        for rounds in (10, 3):
            figures["frames"][rounds] = frame_ms(product, rounds, BASELINE_CLASS)
    finally:
        process.kill()
        process.wait(timeout=10)
        presents.close()
    return figures


def client_frames(product, run, servers, rows):
    """The client's frames a second, idle with the pointer elsewhere and connected, in a
    start of its own with Wine's trace of DXGI."""
    presents = Presents(Path(product.args.work) / "client-trace.txt")
    try:
        start_with(product, run.seed, servers, trace=(FRAME_TRACE, presents.file))
        rest_pointer(product, CLIENT_TITLE, on_window=False)
        idle = presents.rate()
        product.tray_menu("Down", "Return")  # Connect
        product.wait_core_started()
        time.sleep(3)
        connected = presents.rate()
        product.tray_menu("Down", "Return")  # Disconnect
        time.sleep(2)
        quit_client(product, rows, 2)
    finally:
        presents.close()
    return idle, connected


def own(client, baseline, unit, places=1, ratio=False):
    """The client's own share of a figure: the difference, and the ratio when asked."""
    text = f"{client - baseline:+.{places}f} {unit}".rstrip()
    if ratio and baseline > 0:
        text += f" ({client / baseline:.1f}x)"
    return text


def memory_table(client_kinds, big_kinds, baseline_kinds):
    lines = ["| resident set by kind | client, 2 servers | client, " + str(SERVERS) +
             " servers | baseline | client's own, 2 servers |", "|---|---|---|---|---|"]
    for kind, name in MEMORY_KINDS + (("total", "total"),):
        if kind == "total":
            values = [sum(kinds.values()) for kinds in (client_kinds, big_kinds, baseline_kinds)]
        else:
            values = [kinds[kind] for kinds in (client_kinds, big_kinds, baseline_kinds)]
        c, big, b = (value / 1024 for value in values)
        lines.append(f"| {name} | {c:.1f} MiB | {big:.1f} MiB | {b:.1f} MiB | {c - b:+.1f} MiB |")
    return lines


def threads_table(client, base):
    lines = [f"| threads that woke over {IDLE_S} s, idle and disconnected (place in the order "
             "made, name, wake-ups a second) | client | baseline |", "|---|---|---|"]
    for key, where in (("pointed", "on the window"), ("away", "elsewhere")):
        lines.append(f"| the pointer {where} | {client[key][2]} | {base[key][2]} |")
    return lines


def measure(product, run, out_file):
    seed, Listener = run.seed, run.Listener
    work = Path(product.args.work)
    rows = []
    # Servers on a port nobody listens on: each latency probe is refused at once.
    closed = type("Closed", (), {"port": 9})()

    base = measure_baseline(product, run, work)

    two = [Listener(), Listener()]
    shown_s = start_with(product, seed, two)
    pid = product.client.pid
    client = measure_window(product, pid, CLIENT_TITLE, "orvanta.exe")
    rows.append(("window shown after start, 2 servers", f"{shown_s:.2f} s", f"{base['shown']:.2f} s",
                 own(shown_s, base["shown"], "s", 2)))
    rows.append(("working set after start, 2 servers",
                 f"{client['working set']:.1f} MiB (Linux resident {client['resident']:.1f} MiB)",
                 f"{base['working set']:.1f} MiB (Linux resident {base['resident']:.1f} MiB)",
                 own(client["working set"], base["working set"], "MiB")))
    rows.append(("frame, Home with 2 servers (baseline: its empty frame of the same size)",
                 f"{client['frame']:.1f} ms", f"{base['frame']:.1f} ms",
                 own(client["frame"], base["frame"], "ms", ratio=True)))
    for key, where in (("pointed", "on the window"), ("away", "elsewhere")):
        rows.append((f"wake-ups over {IDLE_S} s, idle and disconnected, the pointer {where}",
                     client[key][1], base[key][1],
                     "UI thread " + own(client[key][0]["ui"], base[key][0]["ui"], "/s") +
                     ", all threads " + own(sum(client[key][0].values()), sum(base[key][0].values()), "/s")))
    product.tray_menu("Down", "Return")  # Connect
    product.wait_core_started()
    time.sleep(3)
    connected, connected_cell, _ = idle_wakeups(pid, IDLE_S)
    idle_all = sum(client["away"][0].values())
    rows.append((f"wake-ups over {IDLE_S} s, connected, the pointer elsewhere (baseline: idle)",
                 f"{connected_cell}; {sum(connected.values()) / max(idle_all, 0.01):.1f}x idle",
                 base["away"][1],
                 "UI thread " + own(connected["ui"], base["away"][0]["ui"], "/s") +
                 ", all threads " + own(sum(connected.values()), sum(base["away"][0].values()), "/s")))
    product.tray_menu("Down", "Return")  # Disconnect
    time.sleep(2)
    quit_client(product, rows, 2)

    idle_frames, connected_frames = client_frames(product, run, two, rows)
    rows.append(("frames a second, idle and disconnected, the pointer elsewhere",
                 f"{idle_frames:.2f}", f"{base['frames idle']:.2f}",
                 own(idle_frames, base["frames idle"], "", 2)))
    rows.append(("frames a second, connected (baseline: idle)", f"{connected_frames:.2f}",
                 f"{base['frames idle']:.2f}", own(connected_frames, base["frames idle"], "", 2)))

    frames = {}
    for servers, rounds in ((100, 10), (1000, 3)):
        start_with(product, seed, [closed] * servers)
        frames[servers] = frame_ms(product, rounds)
        quit_client(product, rows, servers)
        empty = base["frames"][rounds]
        rows.append((f"frame, Home with {servers} servers (baseline: its empty frame)",
                     f"{frames[servers]:.1f} ms", f"{empty:.1f} ms",
                     own(frames[servers], empty, "ms", ratio=True)))

    shown_big_s = start_with(product, seed, [closed] * SERVERS)
    ws_big = working_set_mib(product, "orvanta.exe")
    rss_big = resident_kib(product.client.pid) / 1024
    big_kinds = resident_by_kind(product.client.pid, "orvanta.exe")
    quit_client(product, rows, SERVERS)
    rows.append((f"window shown after start, {SERVERS} servers",
                 f"{shown_big_s:.2f} s ({shown_big_s / shown_s:.2f}x 2 servers)",
                 f"{base['shown']:.2f} s", own(shown_big_s, base["shown"], "s", 2)))
    rows.append((f"working set after start, {SERVERS} servers",
                 f"{ws_big:.1f} MiB ({ws_big / client['working set']:.2f}x 2 servers; "
                 f"Linux resident {rss_big:.1f} MiB)",
                 f"{base['working set']:.1f} MiB", own(ws_big, base["working set"], "MiB")))

    stored_s, answering_s = paste_to_list(product, run, SERVERS)
    rows.append((f"Add pressed to stored list, {SERVERS} servers", f"{stored_s:.2f} s", "", ""))
    rows.append((f"Add pressed to a window answering again, {SERVERS} servers",
                 f"{answering_s:.2f} s ({answering_s / max(stored_s, 0.01):.1f}x stored)", "", ""))
    quit_client(product, rows, SERVERS)

    text = (["# The client's cost under Wine", "",
             "Measured by scripts/bench-end-to-end in one run (" + time.strftime("%Y-%m-%d") +
             "), the client on Xvfb beside the installed service with the stand-in core, and "
             "the baseline (bench/baseline_window_win.cpp) in the same prefix on the same "
             "display just before it.", "",
             "| figure | client | baseline | client's own |", "|---|---|---|---|"] +
            [f"| {name} | {value} | {floor} | {share} |" for name, value, floor, share in rows] +
            [""] + memory_table(client["kinds"], big_kinds, base["kinds"]) + [""] +
            threads_table(client, base))
    Path(out_file).write_text("\n".join(text) + "\n")
    print("\n".join(text))
