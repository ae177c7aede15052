#!/usr/bin/env python3
"""The peer of imap-fetch: Python's imaplib fetching one message with
FETCH n (BODY[]) from the same server and folder, timed the same way.

Prints "peer Python X.Y.Z imaplib" and then "seconds T1 T2 ..." (one time
per timed fetch). Exits with 1 when the fetched message does not have the
expected size.
"""
import argparse
import imaplib
import platform
import sys
import time


def fetch(connection, number):
    status, data = connection.fetch(str(number), "(BODY[])")
    if status != "OK" or not data or not isinstance(data[0], tuple):
        raise RuntimeError(f"FETCH {number} failed: {status} {data!r:.200}")
    return data[0][1]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--message", type=int, required=True, help="sequence number")
    parser.add_argument("--bytes", type=int, required=True, help="the message's size")
    parser.add_argument("--repetitions", type=int, required=True)
    args = parser.parse_args()

    connection = imaplib.IMAP4("127.0.0.1", args.port)
    connection.login(args.user, args.password)
    status, _ = connection.select(args.folder)
    if status != "OK":
        raise RuntimeError(f"SELECT {args.folder} failed")

    # One untimed fetch warms the server's caches, as on the other side.
    body = fetch(connection, args.message)
    if len(body) != args.bytes:
        print(f"message {args.message} has {len(body)} bytes, expected {args.bytes}", file=sys.stderr)
        return 1
    del body

    times = []
    for _ in range(args.repetitions):
        start = time.perf_counter()
        body = fetch(connection, args.message)
        times.append(time.perf_counter() - start)
        del body
    connection.logout()

    print(f"peer Python {platform.python_version()} imaplib")
    print("seconds", *(f"{t:.9f}" for t in times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
