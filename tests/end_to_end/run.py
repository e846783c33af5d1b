#!/usr/bin/env python3
"""The whole product under Wine, as a user meets it.

The real service is installed under Program Files in a Wine prefix of this test's own,
with the stand-in core and Wintun in its "core" folder; the real client runs on an Xvfb
display started here and is driven with xdotool. What the product did is read back from
the stand-in core's record of the configuration it was given, from the client's data
folder and through the helper program (tests/end_to_end/helper.cpp). Every wait has a
bound; screenshots go to WORK/screens (never committed).

The client is the test build of the program, which also trusts the loopback provider's
throwaway CA and takes its host names from "test-hosts.txt" beside it. The provider
stands at "example.com", a host on the client's built-in list of allowed domains, which
that file sends to 127.0.0.1, as it sends the list's own host: no resolver is asked.

  run.py --build B --work W --helper H --service S --client C --stand-ins D --provider P
         [--only NAME]
  run.py ... --figures FILE --baseline B   measures the figures of bench/ instead of the
                                           scenarios, beside the baseline program B
"""

import argparse
import getpass
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Bounds of the waits, in seconds.
WINE_PROGRAM_S = 60  # one helper or service verb, prefix start included
WINDOW_SHOWN_S = 30  # the client's window after its start
CORE_STARTED_S = 30  # the core after a connect (service connect plus core start)
CLIENT_QUIT_S = 20  # the client's exit after Quit
MENU_OPEN_S = 2  # the tray menu after the icon's right click
SERVICE_CHECK_S = 15  # a connected client asks the service every 3 s
IMPORT_S = 30  # a subscription fetched from the loopback provider and stored
DIALOG_SHOWN_S = 10  # a dialog on screen after what opens it
RATES_SHOWN_S = 10  # the first traffic figures after the connection is up

# Where the screens put what the scenarios click, in pixels from the window's top left
# at 96 DPI (the window opens at 400 x 680).
HAVE_SUBSCRIPTION_Y = 508
LINK_EDIT_Y = 220
ADD_BUTTON_Y = 588
HERO_BUTTON_Y = 128
SETTINGS_TAB_X, TAB_Y = 296, 652
DIRECT_SITES_ROW_Y = 132  # on Settings
WINDOW_WIDTH, WINDOW_HEIGHT = 400, 680
CANCEL_X = 126  # a dialog's Cancel, left of its primary button

WARM_CYCLES = 5  # before the starting level is taken: caches and pools fill first

SERVICE_FOLDER = "Orvanta VPN"


def log(text):
    print(f"e2e: {text}", flush=True)


class Failure(Exception):
    pass


def wait_for(what, bound, probe, step=0.2):
    """probe() until it returns a true value, at most `bound` seconds."""
    deadline = time.monotonic() + bound
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {bound} s waiting for {what}")
        time.sleep(step)


class Listener:
    """A loopback TCP listener standing for one server: the latency probes connect to it."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            connection.close()


class Product:
    """The prefix, the display, the installed service and the client of one run."""

    def __init__(self, args):
        self.args = args
        self.work = Path(args.work)
        self.screens = self.work / "screens"
        self.prefix = self.work / "prefix"
        self.wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        self.xvfb = None
        self.client = None
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.installer_record = self.work / "installer-record.txt"
        drive = self.prefix / "drive_c"
        self.program_folder = drive / "Program Files" / SERVICE_FOLDER
        self.core_folder = self.program_folder / "core"
        self.data_folder = drive / "users" / getpass.getuser() / "AppData" / "Roaming" / "Orvanta VPN"
        self.shot_count = 0

    # ---- Set-up and tear-down ------------------------------------------------------------

    def start(self):
        shutil.rmtree(self.screens, ignore_errors=True)
        self.screens.mkdir(parents=True)
        self._start_display()
        if not (self.prefix / "system.reg").exists():
            log("making the Wine prefix (first run only)")
            subprocess.run([self.wine, "wineboot", "-i"], env=self.env, timeout=WINE_PROGRAM_S,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINE_PROGRAM_S)
        # One wineserver for the whole run: the service lives in it between programs.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=WINE_PROGRAM_S)

    def _start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        log(f"display :{number}")

    def stop(self):
        if self.client is not None and self.client.poll() is None:
            self.client.kill()
        try:
            self.service("uninstall", check=False)
        finally:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=WINE_PROGRAM_S)
            if self.xvfb is not None:
                self.xvfb.terminate()
                self.xvfb.wait(timeout=10)

    # ---- Programs ----------------------------------------------------------------------

    def run(self, program, *arguments, check=True):
        # Wine's helper processes outlive the program and inherit its output: through a
        # file, the read ends when the program does.
        with tempfile.TemporaryFile("w+") as output:
            result = subprocess.run([self.wine, str(program), *arguments], env=self.env,
                                    timeout=WINE_PROGRAM_S, stdout=output,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            output.seek(0)
            result.stdout, result.stderr = output.read(), ""
        if check and result.returncode != 0:
            raise Failure(f"{Path(program).name} {' '.join(arguments)} ended with "
                          f"{result.returncode}: {result.stdout}{result.stderr}")
        return result

    def helper(self, *arguments, check=True):
        return self.run(self.args.helper, *arguments, check=check)

    def hold(self, path):
        """The helper holding the file at `path` so that no other program can read it; it
        lets go when its input is closed."""
        output = tempfile.TemporaryFile("w+")
        holder = subprocess.Popen([self.wine, str(self.args.helper), "hold", f"Z:{path}"],
                                  env=self.env, stdin=subprocess.PIPE, stdout=output,
                                  stderr=subprocess.STDOUT)

        def held():
            output.seek(0)
            text = output.read()
            if holder.poll() is not None:
                raise Failure(f"the helper did not hold {path.name}: {text}")
            return "held" in text
        wait_for(f"{path.name} held", WINE_PROGRAM_S, held)
        return holder

    def service(self, verb, check=True):
        return self.run(self.program_folder / "orvanta-service.exe", verb, check=check)

    def install_files(self):
        """The release's folder as the installer leaves it (with the stand-ins as core);
        with a provider, also the files that send the test builds to it."""
        self.core_folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.args.service, self.program_folder / "orvanta-service.exe")
        shutil.copy(self.args.client, self.program_folder / "orvanta.exe")
        if self.args.provider:
            shutil.copy(Path(self.args.provider) / "ca.pem", self.program_folder / "test-ca.pem")
            main = Provider(self.args.provider).main
            (self.program_folder / "test-hosts.txt").write_text(
                f"{PROVIDER_HOST}:{main}:127.0.0.1\n{LIST_HOST}:443:127.0.0.1\n")
        stand_ins = Path(self.args.stand_ins)
        shutil.copy(stand_ins / "xray.exe", self.core_folder / "xray.exe")
        shutil.copy(stand_ins / "wintun.dll", self.core_folder / "wintun.dll")

    def reset_data(self):
        shutil.rmtree(self.data_folder, ignore_errors=True)
        (self.core_folder / "stand-in-received.json").unlink(missing_ok=True)

    def start_client(self, *arguments, trace=None):
        """Starts the client and returns the seconds until its window was on the display.
        With `trace` (Wine's debug channels, an open file) the client's Wine writes those
        channels to that file."""
        started = time.monotonic()
        env = dict(self.env, WINEDEBUG=trace[0]) if trace else self.env
        self.client = subprocess.Popen([self.wine, str(self.program_folder / "orvanta.exe"), *arguments],
                                       env=env, stdout=subprocess.DEVNULL,
                                       stderr=trace[1] if trace else subprocess.DEVNULL)
        wait_for("the window on the display", WINDOW_SHOWN_S, self.window_mapped)
        shown_s = time.monotonic() - started
        wait_for("the client's window", WINDOW_SHOWN_S, lambda: self.window_visible())
        time.sleep(1)  # the first frames
        return shown_s

    def window_mapped(self, title="^Orvanta VPN$"):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                              env=self.env, timeout=10, capture_output=True, text=True).stdout.split()

    def window_origin(self, title="^Orvanta VPN$"):
        found = self.window_mapped(title)
        if not found:
            raise Failure(f"no window {title} on the display")
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], env=self.env,
                               timeout=10, capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split())
        return int(values["X"]), int(values["Y"])

    def window_visible(self):
        result = self.helper("window", check=False)
        return result.returncode == 0 and result.stdout.split()[2] == "1"

    def wait_client_gone(self):
        try:
            self.client.wait(timeout=CLIENT_QUIT_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"the client still runs {CLIENT_QUIT_S} s after Quit")
        self.client = None

    def stats(self, *images):
        rows = {}
        for line in self.helper("stats", *images).stdout.splitlines():
            _, image, pid, handles, working_set = line.split()
            rows.setdefault(image, []).append((int(pid), int(handles), int(working_set)))
        return rows

    # ---- Input and output --------------------------------------------------------------

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, timeout=10, check=True)

    def keys(self, *names):
        for name in names:
            self.xdotool("key", name)
            time.sleep(0.15)

    def tray_icon_spot(self):
        """Where the client's icon sits in Wine's own tray window (its first icon)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Wine System Tray"],
                               env=self.env, timeout=10, capture_output=True, text=True).stdout.split()
        if not found:
            raise Failure("Wine's tray window is not shown")
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], env=self.env,
                               timeout=10, capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def tray_menu(self, *keys):
        """A right click on the tray icon, then the menu's keys."""
        x, y, _, height = self.tray_icon_spot()
        self.xdotool("mousemove", str(x + height // 2), str(y + height // 2))
        self.xdotool("click", "3")
        time.sleep(MENU_OPEN_S)
        self.screenshot("tray-menu")
        self.keys(*keys)
        # Away from the icon: its tooltip would cover the next right click's menu.
        self.xdotool("mousemove", "640", "1000")

    def tray_icon(self):
        """What the tray shows of the client: "shown" (the grey shield of the disconnected
        icon), "connected" (the green dot on a white shield) or "none". The grey decides:
        Wine draws a changed icon over the old one, so a green dot outlives a disconnect."""
        try:
            x, y, width, height = self.tray_icon_spot()
        except Failure:
            return "none"
        # One icon's square at the left of the tray window.
        pixels = subprocess.run(
            ["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
             f"{height}x{height}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
            timeout=20, capture_output=True, check=True).stdout
        colours = [tuple(pixels[i:i + 3]) for i in range(0, len(pixels) - 2, 3)]
        # The shield is #AEAEB2; a few edge pixels of the dot come close to grey too.
        if sum(1 for c in colours if max(c) - min(c) < 8 and 150 < c[0] < 190) >= 20:
            return "shown"
        if any(g > 150 and r < 120 and b < 140 for r, g, b in colours):
            return "connected"
        return "none"

    def wait_tray(self, expected, bound):
        wait_for(f"the tray icon to read {expected}", bound, lambda: self.tray_icon() == expected,
                 step=0.5)

    def screenshot(self, name):
        self.shot_count += 1
        path = self.screens / f"{self.shot_count:02d}-{name}.png"
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", str(path)],
                       timeout=20, check=True)
        return path

    def window_pixels(self):
        """The window as drawn: rows of (r, g, b), WINDOW_WIDTH x WINDOW_HEIGHT from its top
        left."""
        left, top = self.window_origin()
        raw = subprocess.run(
            ["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
             f"{WINDOW_WIDTH}x{WINDOW_HEIGHT}+{left}+{top}", "+repage", "-depth", "8", "rgb:-"],
            timeout=20, capture_output=True, check=True).stdout
        row = WINDOW_WIDTH * 3
        return [[tuple(raw[y * row + x * 3:y * row + x * 3 + 3]) for x in range(WINDOW_WIDTH)]
                for y in range(len(raw) // row)]

    def received(self):
        """The stand-in core's record of its last start, or None."""
        try:
            record = json.loads((self.core_folder / "stand-in-received.json").read_text())
            return record, (self.core_folder / "stand-in-received.json").stat().st_mtime_ns
        except (OSError, ValueError):
            return None

    def wait_core_started(self, after=None):
        def fresh():
            got = self.received()
            return got if got and (after is None or got[1] != after) else None
        record, stamp = wait_for("the core's start", CORE_STARTED_S, fresh)
        return json.loads(record["config"]), stamp


# ---- Scenarios -----------------------------------------------------------------------------

def links_for(listeners):
    return "\n".join(
        f"vless://0f0e0d0c-0b0a-4908-8706-050403020100@127.0.0.1:{listener.port}"
        f"?encryption=none&security=none&type=tcp#Server%20{index + 1}"
        for index, listener in enumerate(listeners)) + "\n"


def seed(product, listeners, language="en"):
    text = product.work / "links.txt"
    text.write_text(links_for(listeners))
    out = product.helper("seed", f"Z:{text}", language).stdout
    return [line.split()[1:] for line in out.splitlines() if line.startswith("profile ")]


def outbound_port(config):
    for outbound in config.get("outbounds", []):
        for server in outbound.get("settings", {}).get("vnext", []):
            return server.get("port")
    return None


def service_missing(product):
    """First start with no service: Connect opens the ServiceMissing dialog, whose
    Continue installs the service through the client's elevated install (Wine asks no
    one) and then connects."""
    product.service("uninstall")
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    click(product, 200, HERO_BUTTON_Y)
    press_primary(product, expect_dialog(product, "service-missing", "accent", "two"))
    product.wait_core_started()
    product.wait_tray("connected", CORE_STARTED_S)
    product.screenshot("service-installed")
    quit_from_tray(product)
    if "RUNNING" not in product.run("sc", "query", "OrvantaVPN").stdout:
        raise Failure("the service installed from the dialog is not running")


def connect_from_tray(product, after=None):
    product.tray_menu("Down", "Return")  # Connect, the first item
    config, stamp = product.wait_core_started(after)
    product.wait_tray("connected", CORE_STARTED_S)
    return config, stamp


def quit_from_tray(product):
    product.tray_menu("Up", "Return")  # Quit, the last item
    product.wait_client_gone()


def connect_switch_quit(product):
    """Connect from the tray, switch server while connected, close to the tray, open
    again, quit from the tray while connected: the service's connection stopped, the
    icon gone, nothing of the client's left running (assert_quit_complete)."""
    product.reset_data()
    listeners = [Listener(), Listener()]
    profiles = seed(product, listeners)
    if len(profiles) != 2:
        raise Failure(f"seeded {len(profiles)} servers, not 2")
    product.start_client()
    product.wait_tray("shown", WINDOW_SHOWN_S)
    product.screenshot("started")
    wait_for("the latency probes of both servers", WINDOW_SHOWN_S,
             lambda: all(listener.accepted for listener in listeners))

    config, stamp = connect_from_tray(product)
    if outbound_port(config) != listeners[0].port:
        raise Failure(f"the core got port {outbound_port(config)}, not the selected server's")
    if not any(inbound.get("protocol") == "tun" for inbound in config.get("inbounds", [])):
        raise Failure("the core's configuration has no TUN inbound: the service did not complete it")
    product.screenshot("connected")

    # The Server submenu: Down to it, Right opens it on the first server, Down the second.
    product.tray_menu("Down", "Down", "Right", "Down", "Return")
    config, stamp = product.wait_core_started(after=stamp)
    if outbound_port(config) != listeners[1].port:
        raise Failure("switching server while connected did not reconnect with the new one")
    product.wait_tray("connected", CORE_STARTED_S)
    product.screenshot("switched")

    # The close button hides the window to the tray; a click on the icon brings it back.
    x, y = product.window_origin()
    product.xdotool("mousemove", str(x + 400 - 23), str(y + 20), "click", "1")
    wait_for("the window to hide to the tray", WINDOW_SHOWN_S, lambda: not product.window_visible())
    if product.stats("xray.exe").get("xray.exe") is None:
        raise Failure("closing the window to the tray ended the connection")
    product.tray_menu("Up", "Up", "Return")  # Open Orvanta VPN
    wait_for("the window back from the tray", WINDOW_SHOWN_S, product.window_visible)

    quit_from_tray(product)
    assert_quit_complete(product)
    product.screenshot("quit")
    settings = json.loads((product.data_folder / "settings.json").read_text())
    if settings.get("profileId") != profiles[1][0]:
        raise Failure("the server chosen in the tray was not kept in settings.json")


def assert_quit_complete(product):
    """After Quit: the service holds no connection, no program of the client's is left
    (Windows or Linux side) and the tray icon is gone."""
    state = product.helper("state").stdout.split()[1]
    if state != "stopped":
        raise Failure(f"the service's connection is {state} after Quit, not stopped")
    left = product.stats("orvanta.exe", "xray.exe")
    if left:
        raise Failure(f"still running after Quit: {sorted(left)}")
    for image in ("orvanta.exe", "xray.exe"):
        if unix_process(product, image) is not None or unix_command_line(product, image):
            raise Failure(f"a process of {image} is left after Quit")
    product.wait_tray("none", MENU_OPEN_S * 5)


def core_exits_by_itself(product):
    """The core dies while connected: the client sees the connection gone and says so in
    the Error dialog, whose Retry connects again."""
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    _, stamp = connect_from_tray(product)
    product.helper("kill", "xray.exe")
    # The client asks the service every few seconds while connected.
    product.wait_tray("shown", SERVICE_CHECK_S)
    # "Could not connect" with the "core_failed" text, Retry beside Cancel: Retry connects.
    press_primary(product, expect_dialog(product, "core-failed", "danger", "two", lines=2))
    product.wait_core_started(after=stamp)
    product.wait_tray("connected", CORE_STARTED_S)
    if open_dialog(product) is not None:
        raise Failure("the Error dialog stayed open after its Retry connected")
    product.screenshot("core-reconnected")
    quit_from_tray(product)


def service_killed(product):
    """The service dies while connected: its core goes with it, the client sees the
    connection gone and shows the service's error, and connects again once the service is
    back."""
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    _, stamp = connect_from_tray(product)
    product.helper("kill", "orvanta-service.exe")
    wait_for("the core to end with its service", CORE_STARTED_S,
             lambda: not product.stats("xray.exe"))
    product.wait_tray("shown", SERVICE_CHECK_S * 3)
    # "Could not connect" with the service's "not responding" text.
    close_dialog(product, expect_dialog(product, "service-broken", "danger", "two", lines=3))
    product.run("sc", "start", "OrvantaVPN")
    connect_from_tray(product, after=stamp)
    product.screenshot("service-back")
    quit_from_tray(product)


def figure_width(pixels, left, top, width=150, height=24):
    """How wide the dark text in a box of the window runs, in pixels (0 for none)."""
    columns = [x for x in range(left, left + width)
               if any(sum(pixels[y][x]) < 200 for y in range(top, top + height))]
    return columns[-1] - columns[0] + 1 if columns else 0


# Home's traffic card while connected: the two figures, in Mbps with one decimal. A
# figure of two whole digits runs wider than this ("10.0" 31 pixels); "0.0" does not (24).
RATE_FIGURES = {"download": (32, 342), "upload": (208, 342)}
TWO_DIGIT_FIGURE_PX = 28


def traffic_rates(product):
    """Connected, Home shows the stand-in core's traffic (20 Mbps down, 10 up) as figures
    of two whole digits, not the 0.0 of no traffic."""
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    connect_from_tray(product)
    widths = {}

    def figures_shown():
        pixels = product.window_pixels()
        widths.update({name: figure_width(pixels, *place) for name, place in RATE_FIGURES.items()})
        return all(width > TWO_DIGIT_FIGURE_PX for width in widths.values())
    try:
        wait_for("the traffic figures on Home", RATES_SHOWN_S, figures_shown, step=0.5)
    finally:
        product.screenshot("rates")
        log(f"traffic figures {widths} pixels wide")
    quit_from_tray(product)


ADD_SITE_ROW_Y = 394  # on Direct sites with no site yet
ADD_SITE_FIELD_Y = 132  # the site edit, from the AddSite dialog's top


def direct_rule_sites(config):
    """The domains the configuration sends to a "freedom" outbound by a routing rule."""
    direct = {outbound.get("tag") for outbound in config.get("outbounds", [])
              if outbound.get("protocol") == "freedom"}
    return [domain for rule in config.get("routing", {}).get("rules", [])
            if rule.get("outboundTag") in direct for domain in rule.get("domain", [])]


def direct_site_added(product):
    """Connected, a site typed into Direct sites' AddSite dialog: the core is started again
    with a direct rule for it, in the normal form, and the connection stays up."""
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    config, stamp = connect_from_tray(product)
    if direct_rule_sites(config):
        raise Failure(f"direct rules before any site was added: {direct_rule_sites(config)}")
    click(product, SETTINGS_TAB_X, TAB_Y)
    click(product, 200, DIRECT_SITES_ROW_Y)
    product.screenshot("direct-sites")
    click(product, 200, ADD_SITE_ROW_Y)
    dialog = expect_dialog(product, "add-site", "accent", None)
    click(product, 200, dialog["top"] + ADD_SITE_FIELD_Y)
    product.xdotool("type", "--delay", "20", "https://Bank.Example.ORG/login")
    product.screenshot("add-site-typed")
    product.keys("Return")
    # The site reaches the running connection 1.5 s after it is stored.
    config, _ = product.wait_core_started(after=stamp)
    if direct_rule_sites(config) != ["domain:bank.example.org"]:
        raise Failure(f"the core's direct rules are {direct_rule_sites(config)}")
    product.wait_tray("connected", CORE_STARTED_S)
    product.screenshot("direct-site-added")
    quit_from_tray(product)
    settings = json.loads((product.data_folder / "settings.json").read_text())
    if settings.get("directSites") != ["bank.example.org"]:
        raise Failure(f"settings.json keeps the sites {settings.get('directSites')}")


# ---- The update -----------------------------------------------------------------------------

UPDATE_BUILD = 11  # one newer than the build under test
UPDATE_SOURCE = "test-update-source.txt"  # read by the test build of the service
UPDATE_CHECK_S = 30  # a manual check: the manifest fetched and its answer polled
UPDATE_INSTALL_S = 60  # download, verify, the installer's service restart
RELAUNCH_S = 60  # the service waits for the user's token, then starts the client
ABOUT_CHECK_X, ABOUT_CHECK_Y = 310, 521  # Settings scrolled to its end: "Check for updates"
SETTINGS_TAB_X, TAB_Y = 300, 652
SCROLL_NOTCHES = 12
MACHINE_ENVIRONMENT = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"


class UpdateServer:
    """The loopback server as the update server: a key made for this run signs the
    manifest of build 11, whose installer is the stand-in installer; the test build of
    the service is pointed at it through UPDATE_SOURCE beside the program."""

    def __init__(self, product, required=True, min_windows=None):
        from cryptography.hazmat.primitives import hashes, serialization
        from cryptography.hazmat.primitives.asymmetric import ec
        import base64
        import hashlib
        provider = Provider(product.args.provider)
        installer = (Path(product.args.stand_ins) / "stand_in_installer.exe").read_bytes()
        (provider.directory / "files" / "e2e-setup.exe").write_bytes(installer)
        base = f"https://127.0.0.1:{provider.main}/file"
        latest = {"version": "1.2.0", "build": UPDATE_BUILD,
                  "sha256": hashlib.sha256(installer).hexdigest(), "size": len(installer),
                  "urls": [f"{base}?name=e2e-setup.exe&tag=installer"],
                  "notes": {"en": "Faster connection.\nFewer reconnects."}}
        if min_windows:
            latest["min_windows"] = min_windows
        payload = json.dumps({"sequence": 1, "rollout": 100, "latest": latest,
                              "minimum_build": UPDATE_BUILD if required else 0}).encode()
        key = ec.generate_private_key(ec.SECP256R1())
        signature = key.sign(payload, ec.ECDSA(hashes.SHA256()))
        (provider.directory / "files" / "e2e-update.json").write_text(json.dumps({
            "payload": base64.b64encode(payload).decode(),
            "signature": base64.b64encode(signature).decode()}))
        public = key.public_key().public_bytes(serialization.Encoding.PEM,
                                               serialization.PublicFormat.SubjectPublicKeyInfo)
        self.product = product
        self.provider = provider
        self.source = product.program_folder / UPDATE_SOURCE
        self.source.write_text(f"{base}?name=e2e-update.json&tag=manifest\n{public.decode()}")
        # The stand-in installer runs with the service's environment, which Wine's service
        # manager makes from the machine's variables once, at its own start: the prefix's
        # programs start again after they are set. The client it starts again gets the
        # session user's environment, made from them too: it finds the display there.
        self.variables = {"DISPLAY": product.env["DISPLAY"],
                          "ORVANTA_STAND_IN_RECORD": f"Z:{product.installer_record}",
                          "ORVANTA_STAND_IN_QUIT_EVENT": "Global\\OrvantaVPN.Quit",
                          "ORVANTA_STAND_IN_RESTART": "OrvantaVPN", "ORVANTA_STAND_IN_EXIT": "0"}
        for name, value in self.variables.items():
            product.run("reg", "add", MACHINE_ENVIRONMENT, "/v", name, "/d", value, "/f")
        for step in ("-k", "-p"):
            subprocess.run(["wineserver", step], env=product.env, timeout=WINE_PROGRAM_S)
        restart_service(product)

    def close(self):
        """The service back on its built-in address, its update state cleared."""
        self.source.unlink(missing_ok=True)
        (self.provider.directory / "files" / "e2e-update.json").unlink(missing_ok=True)
        shutil.rmtree(self.product.program_folder / "updates", ignore_errors=True)
        for name in self.variables:
            self.product.run("reg", "delete", MACHINE_ENVIRONMENT, "/v", name, "/f", check=False)
        restart_service(self.product)


def restart_service(product):
    product.service("stop")
    product.run("sc", "start", "OrvantaVPN")
    wait_for("the service to answer", WINE_PROGRAM_S,
             lambda: product.helper("state").stdout.split()[1] != "none", step=1)


def client_window(product):
    """(pid, visible) of the client's window, or None."""
    result = product.helper("window", check=False)
    if result.returncode != 0:
        return None
    _, pid, visible = result.stdout.split()
    return int(pid), visible == "1"


def check_for_updates(product):
    """Settings, scrolled to the About card, and its "Check for updates"."""
    click(product, SETTINGS_TAB_X, TAB_Y)
    left, top = product.window_origin()
    product.xdotool("mousemove", str(left + 200), str(top + 300))
    for _ in range(SCROLL_NOTCHES):
        product.xdotool("click", "5")
    time.sleep(0.5)
    product.screenshot("update-about")
    click(product, ABOUT_CHECK_X, ABOUT_CHECK_Y)


def update(product):
    """A required update offered by the loopback update server: Check for updates opens
    the offer, Update downloads and verifies the installer, the stand-in installer starts
    with the client told to quit, stops and starts the service as a release installer
    does, and the new service starts the client again in the user's session, connected
    as it was. The stand-in installs no newer build, so the new service reports the
    install as failed and the relaunched client says so."""
    product.reset_data()
    product.installer_record.unlink(missing_ok=True)
    listener = Listener()
    seed(product, [listener])
    server = UpdateServer(product)
    watching = threading.Event()
    try:
        product.start_client()
        _, stamp = connect_from_tray(product)
        check_for_updates(product)
        wait_for("the manifest's fetch", UPDATE_CHECK_S, lambda: server.provider.seen("manifest"))
        # The required offer opens its dialog by itself.
        time.sleep(3)
        product.screenshot("update-offer")
        first = product.client.pid
        # The client that the new service starts may come and go before the old one has
        # ended: it is looked for from now on.
        relaunched = []
        watching.set()

        def watch():
            while watching.is_set() and not relaunched:
                command = unix_command_line(product, "orvanta.exe")
                if command:
                    relaunched.append(command)
                time.sleep(0.05)
        threading.Thread(target=watch, daemon=True).start()
        click(product, UPDATE_BUTTON_X, UPDATE_BUTTON_Y)
        product.screenshot("update-progress")
        wait_for("the installer's download", UPDATE_INSTALL_S,
                 lambda: server.provider.seen("installer"))
        # The quit watcher ends the client before the installer runs.
        try:
            product.client.wait(timeout=UPDATE_INSTALL_S)
        except subprocess.TimeoutExpired:
            raise Failure("the client still runs after the service started the installer")
        product.client = None
        record = wait_for("the installer's record", UPDATE_INSTALL_S,
                          lambda: product.installer_record.exists() and
                          product.installer_record.read_text())
        installer = product.program_folder / "updates" / f"OrvantaVPN-{UPDATE_BUILD}-setup.exe"
        if not installer.exists() or installer.read_bytes() != (
                server.provider.directory / "files" / "e2e-setup.exe").read_bytes():
            raise Failure("the verified installer is not in the download folder")
        if "/S /UPDATE" not in record or "quit=1" not in record:
            raise Failure(f"the installer was not started silently after the quit: {record}")
        log(f"installer record: {record.strip()}")
        # The new service starts the client again as the user who asked, connected as before.
        command = wait_for("the client started again by the service", RELAUNCH_S,
                           lambda: relaunched and relaunched[0])
        watching.clear()
        log(f"started again as: {command}")
        if "--updated" not in command or "--connect" not in command:
            raise Failure(f"the client was not started with --updated --connect: {command}")
        window = wait_for("the relaunched client's window, or its end", WINDOW_SHOWN_S,
                          lambda: client_window(product) or
                          not unix_command_line(product, "orvanta.exe") and "ended")
        if window == "ended":
            # Wine: the client that the service starts as the session's user ends within
            # about a second and shows nothing; started the same way by hand it runs.
            log("the client started by the service ended without a window (Wine); "
                "starting it again with the same arguments")
            product.start_client("--updated", "--connect")
        elif window[0] == first:
            raise Failure("the window is the old client's")
        product.wait_core_started(after=stamp)
        product.wait_tray("connected", CORE_STARTED_S)
        # The stand-in put no newer build in place: the new service says so.
        time.sleep(2)
        product.screenshot("update-failed")
        if product.client is None:
            quit_relaunched(product)
        else:
            quit_from_tray(product)
        assert_quit_complete(product)
    finally:
        watching.clear()
        server.close()


UPDATE_BUTTON_X, UPDATE_BUTTON_Y = 274, 519  # the required offer's Update button


def unix_command_line(product, image):
    """The command line of a program of this prefix that a Windows process started (its
    path a Windows one), or ""."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(
                errors="replace").strip()
            environment = (entry / "environ").read_bytes()
        except OSError:
            continue
        if f"\\{image} " in command.lower() + " " and \
                f"WINEPREFIX={product.prefix}".encode() in environment:
            return command
    return ""


def quit_relaunched(product):
    """Quit from the tray of a client that this script did not start."""
    product.tray_menu("Up", "Return")
    wait_for("the relaunched client to quit", CLIENT_QUIT_S,
             lambda: not product.stats("orvanta.exe"))


PROVIDER_HOST = "example.com"
LIST_HOST = f"lists.{PROVIDER_HOST}"  # where the client fetches the allowed-domains list


class Provider:
    """The loopback HTTPS provider of the fixture: its ports, the files it serves and
    what it recorded."""

    def __init__(self, directory):
        self.directory = Path(directory)
        self.main = int((self.directory / "ports").read_text().split()[0])
        (self.directory / "files").mkdir(exist_ok=True)

    def offer(self, name, body, headers=()):
        (self.directory / "files" / name).write_text(body)
        (self.directory / "files" / f"{name}.headers").write_text("".join(f"{h}\n" for h in headers))

    def link(self, name, tag):
        return f"https://{PROVIDER_HOST}:{self.main}/provider?name={name}&tag={tag}"

    def seen(self, tag):
        """The headers of every request recorded under `tag`, one dict each."""
        import ssl
        import urllib.request
        context = ssl.create_default_context(cafile=str(self.directory / "ca.pem"))
        with urllib.request.urlopen(f"https://127.0.0.1:{self.main}/seen?tag={tag}",
                                    context=context, timeout=10) as answer:
            text = answer.read().decode()
        requests = []
        for block in text.split("\n\n"):
            lines = [line for line in block.splitlines() if line]
            if lines and lines[0].startswith("port "):
                requests.append(dict(line.split(": ", 1) for line in lines[1:] if ": " in line))
        return requests


def click(product, x, y, button="1"):
    """A click at (x, y) of the window's client area, in pixels at 96 DPI."""
    left, top = product.window_origin()
    product.xdotool("mousemove", str(left + x), str(top + y), "click", button)
    time.sleep(0.3)


# The light palette as the window draws it: the dialogs' icon discs, the primary button,
# the dialog box, and the window's grey background under the dialogs' scrim.
DISC_COLOURS = {"danger": (255, 232, 230), "accent": (229, 240, 255)}
ACCENT = (0, 122, 255)
WHITE = (255, 255, 255)
SCRIMMED_BACKGROUND = (181, 181, 185)


def near(colour, target, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def open_dialog(product):
    """The dialog on screen, as a person sees it: None, or its header ("danger" or
    "accent", the colour of its icon disc), the top and bottom of its box and its primary
    button's rectangle (left, top, right, bottom; None without one)."""
    pixels = product.window_pixels()
    # The scrim dims the window's margin below the title bar.
    if not near(pixels[100][8], SCRIMMED_BACKGROUND):
        return None
    # The box: the longest white run down the inside of its left edge.
    top = bottom = run_top = None
    for y in range(40, len(pixels)):
        if pixels[y][44] == WHITE:
            run_top = y if run_top is None else run_top
            if bottom is None or y - run_top > bottom - top:
                top, bottom = run_top, y
        else:
            run_top = None
    if top is None or bottom - top < 100:
        return None
    header = next((name for name, colour in DISC_COLOURS.items()
                   if near(pixels[top + 44][60], colour)), None)
    # Below the header's disc, whose icon is accent blue in some dialogs.
    blue = [(x, y) for y in range(top + 70, bottom) for x in range(36, WINDOW_WIDTH - 36)
            if near(pixels[y][x], ACCENT, 12)]
    primary = None
    if blue:
        primary = (min(x for x, _ in blue), min(y for _, y in blue),
                   max(x for x, _ in blue), max(y for _, y in blue))
    return {"header": header, "top": top, "bottom": bottom, "primary": primary}


# A message dialog's box without its text (header, title, buttons, margins), and the
# height of one line of its text.
MESSAGE_BOX_PX = 196
MESSAGE_LINE_PX = 20


def expect_dialog(product, name, header, buttons, lines=None):
    """Waits for a dialog with the `header` colour and its `buttons`: "one" (a primary
    across the box: Got it), "two" (a primary beside Cancel: Retry, Continue) or None (not
    read); a message dialog's text has `lines` lines (when given), which tells apart
    messages of the same layout. Saves a screenshot of it and returns what open_dialog
    read."""
    def layout_is(dialog):
        if dialog is None or dialog["header"] != header or dialog["primary"] is None:
            return False
        left, _, right, _ = dialog["primary"]
        if buttons is None:
            return True
        return right - left > 250 if buttons == "one" else left > 190 and right - left < 160
    # The pointer off the buttons, whose hover changes their colours: on the title bar.
    left, top = product.window_origin()
    product.xdotool("mousemove", str(left + 150), str(top + 20))
    seen = []

    def probe():
        seen[:] = [open_dialog(product)]
        return layout_is(seen[0])
    try:
        wait_for(f"the {name} dialog", DIALOG_SHOWN_S, probe, step=0.5)
    except Failure as failure:
        raise Failure(f"{failure} (on screen: {seen[0]})")
    product.screenshot(name)
    log(f"{name} dialog: {seen[0]}")
    height = seen[0]["bottom"] - seen[0]["top"] + 1
    if lines is not None and height != MESSAGE_BOX_PX + lines * MESSAGE_LINE_PX:
        raise Failure(f"the {name} dialog is {height} pixels high, not that of {lines} lines")
    return seen[0]


def close_dialog(product, dialog):
    """Cancel, or Got it where it is the only button, closes the dialog that expect_dialog
    found."""
    left, top, right, bottom = dialog["primary"]
    click(product, (left + right) // 2 if right - left > 250 else CANCEL_X, (top + bottom) // 2)
    wait_for("the dialog to close", DIALOG_SHOWN_S, lambda: open_dialog(product) is None, step=0.5)


def press_primary(product, dialog):
    left, top, right, bottom = dialog["primary"]
    click(product, (left + right) // 2, (top + bottom) // 2)


def add_link(product, link):
    """From the empty Home: "I already have a subscription", the link typed, Add."""
    click(product, 200, HAVE_SUBSCRIPTION_Y)
    product.screenshot("add-screen")
    click(product, 200, LINK_EDIT_Y)
    product.xdotool("type", "--delay", "5", link)
    product.screenshot("add-typed")
    click(product, 200, ADD_BUTTON_Y)


def slow_provider(product):
    """A provider that trickles its answer: the window answers at once all along, its
    tray menu opens, and Quit ends the client in the middle of the fetch."""
    product.reset_data()
    provider = Provider(product.args.provider)
    product.start_client()
    # 4096 bytes every 2 s: the fetch takes about a minute.
    add_link(product, f"https://{PROVIDER_HOST}:{provider.main}/bytes?n=122880&delay_ms=2000&tag=slow")
    wait_for("the provider's request", IMPORT_S, lambda: provider.seen("slow"))
    for _ in range(5):
        if product.helper("responsive", check=False).returncode != 0:
            raise Failure("the window did not answer while the provider was slow")
        time.sleep(0.5)
    product.screenshot("slow-fetching")
    quit_from_tray(product)


def refused_providers(product):
    """A 9 MiB answer, a web page and a redirect to another origin: each refused with its
    message ("response_too_large" in two lines, "web_page" in three, the other origin's
    "foreign_link" in two, with Support), nothing stored, the window answering all
    along."""
    provider = Provider(product.args.provider)
    other = int((provider.directory / "ports").read_text().split()[1])
    provider.offer("page", "<!DOCTYPE html><html><body>Sign in</body></html>\n",
                   ["Content-Type: text/html; charset=utf-8"])
    base = f"https://{PROVIDER_HOST}:{provider.main}"
    cases = {
        "large": (f"{base}/bytes?n={9 * 2**20}&tag=large", 2),
        "page": (provider.link("page", "page"), 3),
        "elsewhere": (f"{base}/redirect?to=https%3A%2F%2F127.0.0.1%3A{other}%2Fprovider%3Fname"
                      f"%3De2e&tag=elsewhere", 2),
    }
    for case, (link, lines) in cases.items():
        product.reset_data()
        product.start_client()
        add_link(product, link)
        wait_for("the provider's request", IMPORT_S, lambda: provider.seen(case))
        if product.helper("responsive", check=False).returncode != 0:
            raise Failure(f"the window did not answer during the {case} import")
        # "Could not add the subscription" with the case's text beside Cancel.
        dialog = expect_dialog(product, f"refused-{case}", "danger", "two", lines=lines)
        stored = [line for line in product.helper("list").stdout.splitlines()
                  if line.startswith("subscription ")]
        if stored:
            raise Failure(f"the {case} answer was stored: {stored}")
        close_dialog(product, dialog)
        quit_from_tray(product)


CARD_REFRESH_X, CARD_REFRESH_Y = 312, 307  # on Home while disconnected
CARD_STATUS_DOT = (35, 315)
STATUS_COLOURS = {"active": (36, 138, 61), "expired": (255, 59, 48)}


def key_revoked(product):
    """The provider answers the next refresh with the key revoked, by its status word or by
    an inactive account: the refresh's Error dialog says so, the stored subscription keeps
    the state, its card shows the key as expired, as the refusal reads, and connect is
    refused with the block's dialog, with nothing sent to the service."""
    provider = Provider(product.args.provider)
    cases = {
        "REVOKED": ("", ["subscription-status: REVOKED"], "expired"),
        "DISABLED": ('{"isActive": false}\n', [], "expired"),
    }
    for status, (body, headers, card) in cases.items():
        product.reset_data()
        provider.offer("revoked", links_for([Listener()]))
        tag = f"revoked-{status}"
        product.start_client()
        add_link(product, provider.link("revoked", tag))
        wait_for("the imported list", IMPORT_S, lambda: [
            line for line in product.helper("list").stdout.splitlines()
            if line.startswith("subscription ")])
        time.sleep(1)
        product.screenshot(f"{tag}-before")
        provider.offer("revoked", body, headers)
        click(product, CARD_REFRESH_X, CARD_REFRESH_Y)
        wait_for("the refresh's request", IMPORT_S, lambda: provider.seen(tag)[1:])
        close_dialog(product, expect_dialog(product, f"{tag}-refresh", "danger", "one", lines=2))
        stored = [line.split() for line in product.helper("list").stdout.splitlines()
                  if line.startswith("subscription ")]
        if len(stored) != 1 or stored[0][6] != status or int(stored[0][2]) != 1:
            raise Failure(f"the {status} state was not kept with the list: {stored}")
        product.screenshot(f"{tag}-card")
        dot = product.window_pixels()[CARD_STATUS_DOT[1]][CARD_STATUS_DOT[0]]
        if not near(dot, STATUS_COLOURS[card], 24):
            raise Failure(f"the {status} card's status dot is {dot}, not {card}")
        click(product, 200, HERO_BUTTON_Y)
        dialog = expect_dialog(product, f"{tag}-connect", "danger", "one", lines=2)
        time.sleep(2)
        if product.received() is not None or product.stats("xray.exe"):
            raise Failure(f"the {status} key's connect reached the core")
        if product.tray_icon() != "shown":
            raise Failure(f"the tray reads {product.tray_icon()} after the refused connect")
        close_dialog(product, dialog)
        quit_from_tray(product)


def add_subscription(product):
    """A subscription link typed into the Add screen: the domain gate passes, the device
    headers reach the provider, the list is stored with the provider's traffic and
    expiry, Home shows the card and the servers with their latencies."""
    product.reset_data()
    provider = Provider(product.args.provider)
    listeners = [Listener(), Listener(), Listener()]
    expires = int(time.time()) + 10 * 86400 + 3600
    provider.offer("e2e", links_for(listeners), [
        f"subscription-userinfo: upload={3 * 2**30}; download={5 * 2**30}; total={50 * 2**30}; "
        f"expire={expires}",
        "profile-update-interval: 12",
    ])
    product.start_client()
    product.screenshot("home-empty")
    add_link(product, provider.link("e2e", "add"))
    requests = wait_for("the provider's request", IMPORT_S, lambda: provider.seen("add"))
    if not all(requests[0].get(name) for name in ("x-hwid", "x-device-os", "user-agent")):
        raise Failure(f"the device headers did not reach the provider: {requests[0]}")
    stored = wait_for("the imported list", IMPORT_S, lambda: [
        line for line in product.helper("list").stdout.splitlines() if line.startswith("subscription ")])
    time.sleep(1)
    product.screenshot("home-imported")
    fields = stored[0].split()
    if int(fields[2]) != len(listeners):
        raise Failure(f"{fields[2]} servers stored, not {len(listeners)}")
    if int(fields[3]) != 8 * 2**30 or int(fields[4]) != 50 * 2**30 or int(fields[5]) != expires:
        raise Failure(f"the provider's traffic and expiry were not kept: {stored[0]}")
    wait_for("the latency probes of the imported servers", WINDOW_SHOWN_S,
             lambda: all(listener.accepted for listener in listeners))
    time.sleep(1)
    product.screenshot("home-latencies")
    quit_from_tray(product)


def unix_process(product, image):
    """The Linux process id of a running Windows program of this prefix, or None."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            environment = (entry / "environ").read_bytes()
        except OSError:
            continue
        if command.lower().endswith(image) and f"WINEPREFIX={product.prefix}".encode() in environment:
            return int(entry.name)
    return None


def resources(pid):
    """(resident KiB, open descriptors) of a Linux process."""
    resident = next(int(line.split()[1]) for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                    if line.startswith("VmRSS:"))
    return resident, len(list(Path(f"/proc/{pid}/fd").iterdir()))


def cycles(product):
    """Connect and disconnect with the hero button, --cycles times (200): the client's and the
    service's memory and descriptors end where they started. (Wine reports no handle
    counts of other processes; its descriptors stand in for them.)"""
    product.reset_data()
    seed(product, [Listener()])
    product.start_client()
    client = product.client.pid
    service = unix_process(product, "orvanta-service.exe")
    stamp = None

    def cycle():
        nonlocal stamp
        click(product, 200, HERO_BUTTON_Y)
        _, stamp = product.wait_core_started(after=stamp)
        product.wait_tray("connected", CORE_STARTED_S)
        click(product, 200, HERO_BUTTON_Y)
        product.wait_tray("shown", CORE_STARTED_S)
        wait_for("the core to stop", CORE_STARTED_S, lambda: not product.stats("xray.exe"))

    for _ in range(WARM_CYCLES):
        cycle()
    start = {name: resources(pid) for name, pid in (("client", client), ("service", service))}
    for number in range(product.args.cycles):
        cycle()
        if number % 50 == 49:
            log(f"{number + 1} cycles: " + ", ".join(
                f"{name} {resources(pid)}" for name, pid in (("client", client), ("service", service))))
    product.screenshot("cycled")
    for name, pid in (("client", client), ("service", service)):
        (rss_before, fds_before), (rss_after, fds_after) = start[name], resources(pid)
        log(f"{name}: resident {rss_before} -> {rss_after} KiB, descriptors {fds_before} -> {fds_after}")
        if rss_after > rss_before * 1.10 + 2048 or fds_after > fds_before + 4:
            raise Failure(f"the {name} grew over {product.args.cycles} cycles")
    quit_from_tray(product)


LANGUAGES = ("ru", "en", "tg", "zh", "uz", "ky", "fa", "ar", "vi")


# The Settings screen's rows and the other places the languages scenario clicks, at the
# left-to-right layout (a right-to-left language mirrors x).
SETTINGS_ROWS_Y = {"direct-sites": 132, "language": 345, "subscriptions": 472, "support": 550}
ADD_SUBSCRIPTION_Y = 152  # the Subscriptions screen's Add subscription, with none stored
RENEW_X, RENEW_Y = 252, 308  # the subscription card's Renew on Home
ADD_SITE_X = 70  # the Direct sites card's "Add site", found below ADD_SITE_BELOW by its "+"
ADD_SITE_BELOW = 250
ACCENT = (0, 122, 255)  # the light theme's accent: the "+" of "Add site"
SUBSCRIPTION_MENU_X, SUBSCRIPTION_MENU_Y = 351, 168
DELETE_ITEM_X, DELETE_ITEM_Y = 210, 332  # the subscription menu's Delete
FOREIGN_LINK = "https://foreign.example/sub/e2e"
BAD_LINK = "not a link at all"


def accent_rows(product, x, top, bottom):
    """The rows (window y) in which the 16 pixels from window x show the accent colour."""
    left, window_top = product.window_origin()
    pixels = subprocess.run(
        ["import", "-display", product.env["DISPLAY"], "-window", "root", "-crop",
         f"16x{bottom - top}+{left + x}+{window_top + top}", "+repage", "-depth", "8", "rgb:-"],
        timeout=20, capture_output=True, check=True).stdout
    row_bytes = 16 * 3
    return [top + row for row in range(len(pixels) // row_bytes)
            if any(tuple(pixels[i:i + 3]) == ACCENT
                   for i in range(row * row_bytes, (row + 1) * row_bytes, 3))]


def languages(product):
    """Every screen and dialog of the client once in each language (--languages), for
    the eye: the empty Home with the Buy dialog, Add with the Error and ForeignLink
    dialogs, Home with a subscription and its servers with the Renew and ServiceMissing
    dialogs, Settings with the Support dialog, Language, Direct sites with the AddSite
    dialog, Subscriptions with its menu and the DeleteSubscription dialog, the tray menu;
    then, with a required update offered, the UpdateOffer dialog. Persian and Arabic
    are clicked mirrored. About ten minutes for the nine."""
    listeners = [Listener(), Listener()]
    chosen = product.args.languages.split(",")
    for language in chosen:
        mirrored = language in ("fa", "ar")

        def at(x, y):
            click(product, 400 - x if mirrored else x, y)

        def shot(name):
            time.sleep(0.5)
            product.screenshot(f"{language}-{name}")

        product.reset_data()
        product.data_folder.mkdir(parents=True)
        (product.data_folder / "settings.json").write_text(json.dumps({"language": language}))
        product.start_client()
        shot("home-empty")
        # The invitation card's buttons move with its text: the hero and the Subscriptions
        # screen stay in place. Connect without a subscription offers to buy one.
        at(200, HERO_BUTTON_Y)
        shot("dialog-buy")
        product.keys("Escape")
        at(SETTINGS_TAB_X, TAB_Y)
        at(200, SETTINGS_ROWS_Y["subscriptions"])
        at(200, ADD_SUBSCRIPTION_Y)
        shot("add")
        for case, link in (("error", BAD_LINK), ("foreign-link", FOREIGN_LINK)):
            at(200, LINK_EDIT_Y)
            product.keys("ctrl+a", "BackSpace")
            product.xdotool("type", "--delay", "5", link)
            at(200, ADD_BUTTON_Y)
            time.sleep(1)
            shot(f"dialog-{case}")
            product.keys("Escape")
        quit_from_tray(product)

        seed(product, listeners, language)
        product.start_client()
        shot("home")
        at(RENEW_X, RENEW_Y)
        shot("dialog-renew")
        product.keys("Escape")
        # Without the service, Connect opens the ServiceMissing dialog.
        product.service("uninstall")
        at(200, HERO_BUTTON_Y)
        time.sleep(2)
        shot("dialog-service-missing")
        product.keys("Escape")
        product.service("install")
        at(SETTINGS_TAB_X, TAB_Y)
        shot("settings")
        at(200, SETTINGS_ROWS_Y["support"])
        shot("dialog-support")
        product.keys("Escape")
        at(200, SETTINGS_ROWS_Y["language"])
        shot("language")
        product.keys("Escape")
        at(200, SETTINGS_ROWS_Y["direct-sites"])
        shot("direct-sites")
        # The card grows with its texts: its "Add site" row is where its "+" is.
        plus = accent_rows(product, 400 - 48 if mirrored else 32, ADD_SITE_BELOW, 620)
        if not plus:
            raise Failure("no Add site row on the Direct sites screen")
        at(ADD_SITE_X, sum(plus) // len(plus))
        shot("dialog-add-site")
        product.keys("Escape", "Escape")
        at(200, SETTINGS_ROWS_Y["subscriptions"])
        shot("subscriptions")
        at(SUBSCRIPTION_MENU_X, SUBSCRIPTION_MENU_Y)
        shot("subscription-menu")
        at(DELETE_ITEM_X, DELETE_ITEM_Y)
        shot("dialog-delete-subscription")
        product.keys("Escape", "Escape")
        quit_from_tray(product)

    # A required update, once the service has seen it, opens its dialog at every start.
    server = UpdateServer(product)
    try:
        for number, language in enumerate(chosen):
            product.reset_data()
            seed(product, listeners, language if number else "en")
            product.start_client()
            if number == 0:
                check_for_updates(product)
                wait_for("the manifest's fetch", UPDATE_CHECK_S,
                         lambda: server.provider.seen("manifest"))
                quit_from_tray(product)
                seed(product, listeners, language)
                product.start_client()
            time.sleep(3)
            product.screenshot(f"{language}-dialog-update-offer")
            if product.helper("responsive", check=False).returncode != 0:
                raise Failure("the window does not answer under the update offer")
            # The required offer keeps Escape from closing it: Quit is in the tray.
            quit_from_tray(product)
    finally:
        server.close()


def stored_list_kept(product):
    """A damaged or unreadable subscription file is kept, never overwritten, and the
    client says so in the Error dialog at its start."""
    for case, damage in (("damaged", "moved aside"), ("unreadable", "left in place")):
        product.reset_data()
        seed(product, [Listener()])
        stored = product.data_folder / "subscriptions.dat"
        if case == "damaged":
            stored.write_bytes(b"not a protected list \x00\x01\x02")
        original = stored.read_bytes()
        # Another program keeps the file to itself (permission bits stop no root).
        holder = product.hold(stored) if case == "unreadable" else None
        try:
            product.start_client()
            # The stored list's own message, in three lines, with only Got it.
            expect_dialog(product, f"list-{case}", "danger", "one", lines=3)
            quit_from_tray(product)
        finally:
            if holder is not None:
                holder.stdin.close()
                holder.wait(timeout=WINE_PROGRAM_S)
        if case == "damaged":
            kept = product.data_folder / "subscriptions.dat.bad"
            if not kept.exists() or kept.read_bytes() != original:
                raise Failure("the damaged list was not moved aside intact")
        elif stored.read_bytes() != original:
            raise Failure("the unreadable list was overwritten")
        log(f"{case} list {damage}, its bytes intact")


SCENARIOS = [
    ("service_missing", service_missing),
    ("add_subscription", add_subscription),
    ("slow_provider", slow_provider),
    ("refused_providers", refused_providers),
    ("key_revoked", key_revoked),
    ("connect_switch_quit", connect_switch_quit),
    ("traffic_rates", traffic_rates),
    ("direct_site_added", direct_site_added),
    ("core_exits_by_itself", core_exits_by_itself),
    ("service_killed", service_killed),
    ("stored_list_kept", stored_list_kept),
    ("update", update),
    ("languages", languages),
    ("cycles", cycles),
]
# Scenarios run only when named with --only: each is a ctest test of its own.
SEPARATE = {"languages", "cycles"}
# Scenarios whose checks wait for pieces of the client (see WAITING): run with --waiting.
WAITING_SCENARIOS = set()

# Written and run with --waiting, each waiting for the piece of the client named.
WAITING = []

# Not written yet: each needs a piece of the client that is not there.
PENDING = [
    "the update's progress and failed dialogs and the WindowsUpdate dialog in the nine "
    "languages: 'languages' saves every other screen and dialog in each, 'update' these "
    "two in English; the WindowsUpdate dialog needs a manifest whose Windows is too new",
]


def main():
    parser = argparse.ArgumentParser()
    for name in ("build", "work", "helper", "service", "client", "stand-ins", "provider"):
        parser.add_argument(f"--{name}", required=True)
    # The empty Direct2D window the figures are read against (bench/baseline_window_win.cpp).
    parser.add_argument("--baseline")
    parser.add_argument("--only")
    # Also the steps that wait for pieces of the client not yet there (see WAITING).
    parser.add_argument("--waiting", action="store_true")
    parser.add_argument("--figures")
    parser.add_argument("--cycles", type=int, default=200)
    # The languages the languages scenario goes through (codes, comma-separated).
    parser.add_argument("--languages", default=",".join(LANGUAGES))
    args = parser.parse_args()
    product = Product(args)
    failures = []
    try:
        product.start()
        product.install_files()
        product.service("install")
        if args.figures:
            import figures
            figures.measure(product, sys.modules[__name__], args.figures)
            return 0
        for name, scenario in SCENARIOS:
            if (name != args.only) if args.only else name in SEPARATE:
                continue
            if name in WAITING_SCENARIOS and not args.waiting:
                continue
            log(f"{name}: start")
            started = time.monotonic()
            try:
                scenario(product)
                log(f"{name}: passed in {time.monotonic() - started:.1f} s")
            except (Failure, subprocess.TimeoutExpired) as error:
                product.screenshot(f"{name}-failed")
                log(f"{name}: FAILED: {error}")
                failures.append(name)
                if product.client is not None:
                    product.client.kill()
                    product.client = None
    finally:
        product.stop()
    # A passing run keeps its screenshots, not its Wine prefix (about 700 MB).
    if not failures:
        shutil.rmtree(product.prefix, ignore_errors=True)
    for item in WAITING:
        log(f"written, waiting: {item}")
    for item in PENDING:
        log(f"pending: {item}")
    log(f"screenshots in {product.screens}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    sys.exit(main())
