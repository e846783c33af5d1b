"""The client's cost figures, measured in one run side by side (the machine is noisy, so
the ratios between them say more than any one figure). Called by run.py --figures FILE;
scripts/bench-end-to-end builds what it needs and writes bench/end_to_end_figures.md.

Wake-ups are the context switches of every thread of the client's process, as Linux
counts them (/proc/PID/task/*/status): Wine's own threads included, so a client that sets
no timer and wakes no thread still shows the few of Wine's. The working set is what
Windows reports for the process (GetProcessMemoryInfo through the helper), beside the
resident set Linux reports for the same process.
"""

import time
from pathlib import Path

IDLE_S = 60
SERVERS = 4096


def switches(pid):
    total = 0
    threads = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
            threads += 1
        except OSError:
            pass  # a thread that ended meanwhile
    return total, threads


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def working_set_mib(product):
    rows = product.stats("orvanta.exe").get("orvanta.exe", [])
    return rows[0][2] / 2**20 if rows else 0.0


def idle_wakeups(pid, seconds):
    before, _ = switches(pid)
    time.sleep(seconds)
    after, threads = switches(pid)
    return after - before, threads


def quit_client(product):
    product.tray_menu("Up", "Return")
    product.wait_client_gone()


def measure(product, seed, Listener, out_file):
    rows = []

    product.reset_data()
    seed(product, [Listener(), Listener()])
    started = time.monotonic()
    product.start_client()
    shown_s = time.monotonic() - started
    pid = product.client.pid
    time.sleep(5)  # the first latency round and the start's work are over
    ws_start = working_set_mib(product)
    rss_start = resident_kib(pid) / 1024
    wake, threads = idle_wakeups(pid, IDLE_S)
    rows.append(("window shown after start (2 servers)", f"{shown_s:.2f} s"))
    rows.append(("working set after start, 2 servers", f"{ws_start:.1f} MiB (Linux RSS {rss_start:.1f} MiB)"))
    rows.append((f"idle wake-ups over {IDLE_S} s, disconnected", f"{wake} ({wake / IDLE_S:.1f}/s, {threads} threads)"))

    product.tray_menu("Down", "Return")
    product.wait_core_started()
    time.sleep(3)
    wake_connected, _ = idle_wakeups(pid, IDLE_S)
    rows.append((f"wake-ups over {IDLE_S} s, connected", f"{wake_connected} ({wake_connected / IDLE_S:.1f}/s)"))
    product.tray_menu("Down", "Return")  # Disconnect
    time.sleep(2)
    quit_client(product)

    # 4096 servers on a port nobody listens on: each latency probe is refused at once.
    product.reset_data()
    closed = type("Closed", (), {"port": 9})()
    seed(product, [closed] * SERVERS)
    started = time.monotonic()
    product.start_client()
    shown_big_s = time.monotonic() - started
    time.sleep(5)
    ws_big = working_set_mib(product)
    rss_big = resident_kib(product.client.pid) / 1024
    wake_big, _ = idle_wakeups(product.client.pid, IDLE_S // 2)
    quit_client(product)
    rows.append((f"window shown after start ({SERVERS} servers)", f"{shown_big_s:.2f} s ({shown_big_s / shown_s:.2f}x)"))
    rows.append((f"working set after start, {SERVERS} servers",
                 f"{ws_big:.1f} MiB ({ws_big / ws_start:.2f}x; Linux RSS {rss_big:.1f} MiB)"))
    rows.append((f"idle wake-ups over {IDLE_S // 2} s, {SERVERS} servers", f"{wake_big} ({wake_big / (IDLE_S // 2):.1f}/s)"))

    text = ["| figure | measured |", "|---|---|"] + [f"| {name} | {value} |" for name, value in rows]
    Path(out_file).write_text("\n".join(text) + "\n")
    print("\n".join(text))
