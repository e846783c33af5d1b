#!/usr/bin/env python3
"""The released service and client as scripts/run starts them (through scripts/offline),
for longer than the updater's first delay: nothing they send leaves loopback.

Run through scripts/offline. Inside its confinement the test adds an observer: a TUN
interface that every route off the machine leads to, read here and dropped, so that a
packet for any other host (a connect, a lookup sent to the machine's resolver) is
recorded instead of refused before it went anywhere. A recorder on 127.0.0.1:53, where
the confinement sends lookups, notes the names asked and answers that none exists; the
updater's lookup of its host shows that the run went past its first check.

  offline.py --build B --work W --stand-ins D --source S
"""

import argparse
import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run  # noqa: E402  (the Product of the end-to-end suite)

UPDATER_FIRST_CHECK_S = 60  # the updater's first manifest check after the service starts
LOOKUP_SEEN_S = 40  # the updater's lookup, past its first check
OBSERVER = "observer0"

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
ICMPV6 = 58


def ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, timeout=10)


def dns_name(message, offset):
    """The question name at `offset` of a DNS message, in dotted lower case."""
    labels = []
    while offset < len(message) and message[offset] != 0:
        length = message[offset]
        labels.append(message[offset + 1:offset + 1 + length].decode("ascii", "replace"))
        offset += 1 + length
    return ".".join(labels).lower()


def question_end(message):
    offset = 12
    while offset < len(message) and message[offset] != 0:
        offset += 1 + message[offset]
    return offset + 5  # the name's last byte, its type and class


class Observer:
    """Every packet routed off the machine, as (destination, protocol, port, name asked)."""

    def __init__(self):
        self.packets = []
        try:
            self.tun = os.open("/dev/net/tun", os.O_RDWR)
        except OSError as error:
            # A sandbox without TUN devices cannot host the observer; ctest reads this
            # line as a skip, not a pass.
            print(f"offline: skipped, no TUN device for the observer ({error})")
            sys.exit(1)
        fcntl.ioctl(self.tun, TUNSETIFF, struct.pack("16sH", OBSERVER.encode(), IFF_TUN | IFF_NO_PI))
        # No link-local address: the kernel then has no neighbour discovery of its own to
        # send, and what arrives is the programs'.
        Path(f"/proc/sys/net/ipv6/conf/{OBSERVER}/addr_gen_mode").write_text("1")
        ip("link", "set", OBSERVER, "up")
        # Documentation addresses, as sources for the routes off the machine.
        ip("addr", "add", "192.0.2.1/32", "dev", OBSERVER)
        ip("route", "add", "default", "dev", OBSERVER)
        ip("-6", "addr", "add", "2001:db8::1/128", "dev", OBSERVER, "nodad")
        ip("-6", "route", "add", "default", "dev", OBSERVER)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            packet = os.read(self.tun, 65536)
            if packet[0] >> 4 == 4:
                header = (packet[0] & 15) * 4
                protocol, destination = packet[9], socket.inet_ntop(socket.AF_INET, packet[16:20])
            else:
                header, protocol = 40, packet[6]
                destination = socket.inet_ntop(socket.AF_INET6, packet[24:40])
                if protocol == ICMPV6:
                    continue  # the kernel's own multicast reports
            port = struct.unpack("!H", packet[header + 2:header + 4])[0] if protocol in (6, 17) else 0
            name = dns_name(packet, header + 8 + 12) if protocol == 17 and port == 53 else ""
            self.packets.append((destination, protocol, port, name))


class Resolver:
    """The names asked on 127.0.0.1:53; each is answered as not existing."""

    def __init__(self):
        self.names = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            query, sender = self.sock.recvfrom(4096)
            if len(query) < 17:
                continue
            self.names.append(dns_name(query, 12))
            # The query's id and question, flagged as an answer with "no such name".
            answer = query[:2] + b"\x81\x83" + b"\x00\x01\x00\x00\x00\x00\x00\x00"
            self.sock.sendto(answer + query[12:question_end(query)], sender)


def product_host(source):
    settings = (Path(source) / "service" / "update_settings.h").read_text()
    return re.search(r'productHost = "([^"]+)"', settings).group(1)


def main():
    parser = argparse.ArgumentParser()
    for name in ("build", "work", "stand-ins", "source"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    if subprocess.run([Path(args.source) / "scripts" / "offline", "--check"]).returncode != 0:
        run.log("FAILED: not confined: start the test through scripts/offline")
        return 1
    build = Path(args.build)
    args.service, args.client, args.provider = build / "orvanta-service.exe", build / "orvanta.exe", None
    host = product_host(args.source)

    resolver = Resolver()
    observer = Observer()
    product = run.Product(args)
    failures = []
    try:
        product.start()
        product.install_files()
        product.service("install")
        installed = time.monotonic()
        # Not timed to its window: beside a full parallel run that wait could run out, and
        # the client's workers start before it.
        product.client = subprocess.Popen([product.wine, str(product.program_folder / "orvanta.exe")],
                                          env=product.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        run.log("service and client started; waiting past the updater's first check")
        time.sleep(max(0.0, installed + UPDATER_FIRST_CHECK_S - time.monotonic()))
        try:
            run.wait_for(f"the updater's lookup of {host}", LOOKUP_SEEN_S,
                         lambda: host in resolver.names, step=1)
        except run.Failure as error:
            failures.append(str(error))
        if product.client.poll() is not None:
            failures.append(f"the client ended with {product.client.returncode} during the run")
        elif not product.window_mapped():
            failures.append("the client's window is not on the display")
    finally:
        product.stop()
    # A passing run keeps nothing: its Wine prefix is about 700 MB.
    if not failures and not observer.packets:
        shutil.rmtree(product.prefix, ignore_errors=True)
    run.log(f"names asked on loopback: {sorted(set(resolver.names))}")
    for destination, protocol, port, name in sorted(set(observer.packets)):
        failures.append(f"sent off the machine: protocol {protocol} to {destination} port {port}"
                        + (f", asking for {name}" if name else ""))
    for failure in failures:
        run.log(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
