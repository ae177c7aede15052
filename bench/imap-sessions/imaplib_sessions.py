#!/usr/bin/env python3
"""The peer of imap-sessions: Python's imaplib doing the same as the Norva
side on connections of its own. It logs on N connections from T threads
(stopping at the first failure), then runs one round of SELECT FOLDER +
FETCH 1 (BODY[]) on every connection from T threads, each pair timed.

Output lines: "peer Python X.Y.Z imaplib", "logged-on K", "logon-seconds S",
"logon-failure TEXT" (when one failed), "round-seconds S", "round-failures F",
"round-failure TEXT" (when one failed), "latencies S1 S2 ..." and then
"measure": the driver reads the server's memory while every connection is
still logged on and answers with an empty line, after which the
connections log out.
"""
import argparse
import concurrent.futures
import imaplib
import platform
import resource
import sys
import threading
import time


class FailureLog:
    """The first failure the worker threads met, and the count of all."""

    def __init__(self):
        self._lock = threading.Lock()
        self.count = 0
        self.first = ""

    def add(self, text):
        with self._lock:
            if self.count == 0:
                self.first = " ".join(text.split())
            self.count += 1


def run_on_threads(threads, count, work):
    """Runs work(0) ... work(count - 1) on `threads` threads; a piece that
    returns False stops the threads from taking new numbers."""
    lock = threading.Lock()
    state = {"next": 0, "stopped": False}

    def worker():
        while True:
            with lock:
                if state["stopped"] or state["next"] >= count:
                    return
                number = state["next"]
                state["next"] += 1
            if not work(number):
                with lock:
                    state["stopped"] = True

    pool = [threading.Thread(target=worker) for _ in range(threads)]
    for thread in pool:
        thread.start()
    for thread in pool:
        thread.join()


def log_on(args):
    connections = [None] * args.sessions
    failures = FailureLog()

    def connect(i):
        try:
            connection = imaplib.IMAP4("127.0.0.1", args.port, timeout=60)
            connection.login(args.user, args.password)
        except (OSError, imaplib.IMAP4.error) as error:
            failures.add(f"LOGIN: {error}")
            return False
        connections[i] = connection
        return True

    start = time.perf_counter()
    run_on_threads(args.threads, args.sessions, connect)
    seconds = time.perf_counter() - start
    return [c for c in connections if c is not None], seconds, failures


def round_trip(args, connections):
    latencies = [None] * len(connections)
    failures = FailureLog()

    def select_and_fetch(i):
        connection = connections[i]
        start = time.perf_counter()
        try:
            status, _ = connection.select(args.folder)
            if status != "OK":
                failures.add(f"SELECT: {status}")
                return True
            status, data = connection.fetch("1", "(BODY[])")
            elapsed = time.perf_counter() - start
        except (OSError, imaplib.IMAP4.error) as error:
            failures.add(f"SELECT/FETCH: {error}")
            return True
        if status != "OK" or not data or not isinstance(data[0], tuple):
            failures.add(f"FETCH: {status}")
        elif len(data[0][1]) != args.bytes:
            failures.add(f"FETCH gave {len(data[0][1])} bytes, expected {args.bytes}")
        else:
            latencies[i] = elapsed
        return True

    start = time.perf_counter()
    run_on_threads(args.threads, len(connections), select_and_fetch)
    seconds = time.perf_counter() - start
    return [t for t in latencies if t is not None], seconds, failures


def log_out(args, connections):
    def close(i):
        try:
            connections[i].logout()
        except (OSError, imaplib.IMAP4.error):
            pass
        return True

    run_on_threads(args.threads, len(connections), close)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--sessions", type=int, required=True)
    parser.add_argument("--threads", type=int, required=True)
    parser.add_argument("--bytes", type=int, required=True, help="the size of message 1")
    args = parser.parse_args()

    # One descriptor per connection: allow as many as the hard limit does.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    print(f"peer Python {platform.python_version()} imaplib")
    connections, seconds, failures = log_on(args)
    print("logged-on", len(connections))
    print(f"logon-seconds {seconds:.9f}")
    if failures.count:
        print("logon-failure", failures.first)
    latencies, seconds, failures = round_trip(args, connections)
    print(f"round-seconds {seconds:.9f}")
    print("round-failures", failures.count)
    if failures.count:
        print("round-failure", failures.first)
    print("latencies", *(f"{t:.9f}" for t in latencies))
    print("measure", flush=True)
    sys.stdin.readline()
    log_out(args, connections)
    return 0


if __name__ == "__main__":
    sys.exit(main())
