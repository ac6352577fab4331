#!/usr/bin/env python3
"""The project's client splits received bytes into frames wherever the reads end: one byte at a time,
and at every position in the first 16 bytes of a frame that follows another."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402


class Chunks:
    """Stands for the socket: each recv returns the next of the given pieces."""

    def __init__(self, pieces):
        self.pieces = list(pieces)

    def recv(self, size):
        if not self.pieces:
            return b""
        piece = self.pieces.pop(0)
        assert len(piece) <= size
        return piece


def reader(pieces):
    conn = sc.Connection.__new__(sc.Connection)
    conn.sock = Chunks(pieces)
    conn.buffer = b""
    conn.json_texts = []
    return conn


PING = sc.u64_frame(sc.enc_response(7 << 32 | 2, {"payload": 1}))
PONG = sc.u64_frame(sc.enc_response(7 << 32 | 3, [1, 2, 3]))
TEXT = sc.json_frame({"jsonrpc": "2.0", "id": 4, "result": "x"})


def split(data, positions):
    cuts = [0] + list(positions) + [len(data)]
    return [data[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]


class FrameSplitting(unittest.TestCase):
    def received(self, data, pieces, count):
        conn = reader(pieces)
        got = [conn.receive() for _ in range(count)]
        self.assertEqual(conn.buffer, b"")
        return got

    def test_every_kind_one_byte_at_a_time(self):
        data = PING + TEXT + PONG
        got = self.received(data, [data[i:i + 1] for i in range(len(data))], 3)
        self.assertEqual([fmt for fmt, _ in got], ["u64", "json", "u64"])
        self.assertEqual(got[0][1]["result"], {"payload": 1})
        self.assertEqual(got[1][1]["result"], "x")
        self.assertEqual(got[2][1]["result"], [1, 2, 3])

    def test_every_split_of_the_first_16_bytes_of_a_following_frame(self):
        for second in (PONG, TEXT):
            data = PING + second
            for cut in range(1, 17):
                with self.subTest(second=second[:12], cut=cut):
                    got = self.received(data, split(data, [len(PING) + cut]), 2)
                    self.assertEqual([msg["id"] for _, msg in got], [7 << 32 | 2, 4 if second is TEXT else 7 << 32 | 3])

    def test_every_split_of_the_first_16_bytes_of_a_frame(self):
        for cut in range(1, 17):
            with self.subTest(cut=cut):
                got = self.received(PONG, split(PONG, [cut]), 1)
                self.assertEqual(got[0][1]["result"], [1, 2, 3])

    def test_other_bytes_are_refused(self):
        for data in (b"HTTP/1.1 200", b"Selk!", b"x"):
            with self.subTest(data=data):
                with self.assertRaisesRegex(AssertionError, "unexpected data"):
                    reader([data]).receive()


if __name__ == "__main__":
    unittest.main()
