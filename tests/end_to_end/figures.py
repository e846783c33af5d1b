"""The client's cost figures, measured in one run side by side (the machine is noisy, so
the ratios between them say more than any one figure). Called by run.py --figures FILE;
scripts/bench-end-to-end builds what it needs and writes bench/end_to_end_figures.md.
A frame is one whole repaint of the window sent from the helper (UpdateWindow), less the
round trip of an empty message to the same window; Direct2D draws in software under Wine.

Wake-ups are the context switches of every thread of the client's process, as Linux
counts them (/proc/PID/task/*/status): Wine's own threads included, so a client that sets
no timer and wakes no thread still shows the few of Wine's. Under Wine every request to
its server and every round trip to the X server is one, so a woken thread counts many.
They are split into the UI thread (the process's first), Wine's drawing threads (Mesa's
llvmpipe-N and wined3d's command stream, which work once per frame) and the rest (the
client's workers and Wine's). Idle is measured twice: with the pointer resting on the
window, where Wine's emulation of mouse-leave tracking polls the pointer from the UI
thread (Windows does not), and with the pointer elsewhere. The working set is what
Windows reports for the process (GetProcessMemoryInfo through the helper), beside the
resident set Linux reports for the same process.
"""

import time
from pathlib import Path

IDLE_S = 60
SERVERS = 4096


DRAWING_THREADS = ("llvmpipe-", "wined3d_cs")


def switches(pid):
    """The context switches so far of each thread of the process, by thread id: (the
    share it counts in, its count)."""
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
        counts[task.name] = (share, total)
    return counts


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def working_set_mib(product):
    rows = product.stats("orvanta.exe").get("orvanta.exe", [])
    return rows[0][2] / 2**20 if rows else 0.0


def idle_wakeups(pid, seconds):
    """The wake-ups of `seconds` as a table cell: the total, its rate and its shares."""
    before = switches(pid)
    time.sleep(seconds)
    after = switches(pid)
    shares = {"ui": 0, "drawing": 0, "other": 0}
    for thread, (share, count) in after.items():
        shares[share] += count - before.get(thread, (share, 0))[1]
    total = sum(shares.values())
    return total, (f"{total} ({total / seconds:.1f}/s over {len(after)} threads: "
                   f"UI thread {shares['ui'] / seconds:.1f}/s, drawing "
                   f"{shares['drawing'] / seconds:.1f}/s, others {shares['other'] / seconds:.1f}/s)")


def rest_pointer(product, on_window):
    """The pointer still, at the middle of the client's window or away from it (where the
    tray menu leaves it), then long enough for a hover's fade to settle."""
    if on_window:
        x, y = product.window_origin()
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
                     f"not done after {time.monotonic() - started:.0f} s: the window did not answer"))


def frame_ms(product, rounds):
    """The mean time of a whole repaint of the window, less a message's round trip."""
    _, paint, round_trip = product.helper("paint", str(rounds)).stdout.split()
    return float(paint) - float(round_trip)


def start_with(product, seed, servers):
    product.reset_data()
    seed(product, servers)
    started = time.monotonic()
    product.start_client()
    shown_s = time.monotonic() - started
    time.sleep(5)  # the first latency round and the start's work are over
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


def measure(product, run, out_file):
    seed, Listener = run.seed, run.Listener
    rows = []
    # Servers on a port nobody listens on: each latency probe is refused at once.
    closed = type("Closed", (), {"port": 9})()

    shown_s = start_with(product, seed, [Listener(), Listener()])
    pid = product.client.pid
    ws_start = working_set_mib(product)
    rss_start = resident_kib(pid) / 1024
    frame_2 = frame_ms(product, 20)
    rest_pointer(product, on_window=True)
    _, wake_pointed = idle_wakeups(pid, IDLE_S)
    rest_pointer(product, on_window=False)
    wake, wake_away = idle_wakeups(pid, IDLE_S)
    rows.append(("window shown after start, 2 servers", f"{shown_s:.2f} s"))
    rows.append(("working set after start, 2 servers",
                 f"{ws_start:.1f} MiB (Linux resident {rss_start:.1f} MiB)"))
    rows.append(("frame, Home with 2 servers", f"{frame_2:.1f} ms"))
    rows.append((f"wake-ups over {IDLE_S} s, idle and disconnected, the pointer on the window",
                 wake_pointed))
    rows.append((f"wake-ups over {IDLE_S} s, idle and disconnected, the pointer elsewhere",
                 wake_away))
    product.tray_menu("Down", "Return")  # Connect
    product.wait_core_started()
    time.sleep(3)
    wake_connected, connected_cell = idle_wakeups(pid, IDLE_S)
    rows.append((f"wake-ups over {IDLE_S} s, connected, the pointer elsewhere",
                 f"{connected_cell}; {wake_connected / max(wake, 1):.1f}x idle"))
    product.tray_menu("Down", "Return")  # Disconnect
    time.sleep(2)
    quit_client(product, rows, 2)

    frames = {}
    for servers, rounds in ((100, 10), (1000, 3)):
        start_with(product, seed, [closed] * servers)
        frames[servers] = frame_ms(product, rounds)
        quit_client(product, rows, servers)
    rows.append(("frame, Home with 100 servers", f"{frames[100]:.1f} ms ({frames[100] / frame_2:.1f}x 2 servers)"))
    rows.append(("frame, Home with 1000 servers", f"{frames[1000]:.1f} ms ({frames[1000] / frames[100]:.1f}x 100 servers)"))

    shown_big_s = start_with(product, seed, [closed] * SERVERS)
    ws_big = working_set_mib(product)
    rss_big = resident_kib(product.client.pid) / 1024
    quit_client(product, rows, SERVERS)
    rows.append((f"window shown after start, {SERVERS} servers",
                 f"{shown_big_s:.2f} s ({shown_big_s / shown_s:.2f}x 2 servers)"))
    rows.append((f"working set after start, {SERVERS} servers",
                 f"{ws_big:.1f} MiB ({ws_big / ws_start:.2f}x 2 servers; Linux resident {rss_big:.1f} MiB)"))

    stored_s, answering_s = paste_to_list(product, run, SERVERS)
    rows.append((f"Add pressed to stored list, {SERVERS} servers", f"{stored_s:.2f} s"))
    rows.append((f"Add pressed to a window answering again, {SERVERS} servers",
                 f"{answering_s:.2f} s ({answering_s / max(stored_s, 0.01):.1f}x stored)"))
    quit_client(product, rows, SERVERS)

    text = ["# The client's cost under Wine", "",
            "Measured by scripts/bench-end-to-end in one run (" + time.strftime("%Y-%m-%d") +
            "), the client on Xvfb beside the installed service with the stand-in core.", "",
            "| figure | measured |", "|---|---|"] + [f"| {name} | {value} |" for name, value in rows]
    Path(out_file).write_text("\n".join(text) + "\n")
    print("\n".join(text))
