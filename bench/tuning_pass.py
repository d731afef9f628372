#!/usr/bin/env python3
"""The background measure of each song's tuning, in the real app, over a library of N songs.

Runs under tests/e2e/run-e2e (its own Xvfb and buses):
  HARMORA_BIN=build/bin/harmora tests/e2e/run-e2e bench/tuning_pass.py [songs=1000]

The songs are links to one 30 s MP3 of chords (the pass reads each one's first 20 s as it would a
different file). The app starts with HARMORA_STALL_LOG=1, which prints every turn of its event loop
that kept the window waiting longer than a frame (16 ms). Prints how long the pass took, its CPU
per song, and the window's stalls while it ran beside the same span of the app idle afterwards.
"""

import os
import re
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harmora_e2e import ONBOARDING_FINISHED, Harmora, new_library_database  # noqa: E402

STALL = re.compile(r"event loop stall: (\d+) ms")
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def stalls(text):
    return [int(m.group(1)) for m in STALL.finditer(text)]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    app = Harmora("tuning-pass", preferences=ONBOARDING_FINISHED, env={"HARMORA_STALL_LOG": "1"})
    music = app.home / "Music"
    music.mkdir(parents=True, exist_ok=True)
    source = app.root / "chords.mp3"
    chords = "+".join("sin(%d*2*PI*%g*t)/%d" % (h, f, h) for f in (220.0, 277.18, 329.63) for h in range(1, 6))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=0.08*(%s):s=44100:d=30" % chords, "-ac", "2", "-b:a", "192k", str(source)], check=True)
    support = app.data / "Harmora"
    db = new_library_database(app)
    for i in range(count):
        album = music / ("Album %03d" % (i // 10))
        album.mkdir(exist_ok=True)
        path = album / ("Song %04d.mp3" % i)
        os.link(source, path)
        st = path.stat()
        db.execute("INSERT INTO tracks VALUES(?, ?, ?, ?, NULL, ?, 30000, 'Test', NULL, NULL, 'linux', ?, ?, NULL, 0, "
                   "NULL, NULL)", (str(path), "Song %04d" % i, "Artist %02d" % (i // 100), album.name, i % 10 + 1,
                                   st.st_mtime_ns // 1000000, st.st_size))
    db.commit()
    db.close()

    app.start()
    started = time.monotonic()
    app.find("push button", "Songs", timeout=60)
    cpu0 = cpu_seconds(app.process.pid)
    log0 = len(app.log())

    def measured():
        with sqlite3.connect(str(support / "library.db")) as check:
            return check.execute("SELECT COUNT(*) FROM tracks WHERE tuningConfidence IS NOT NULL").fetchone()[0]

    done = 0
    while time.monotonic() - started < 900:
        done = measured()
        if done >= count:
            break
        time.sleep(1)
    took = time.monotonic() - started
    cpu = cpu_seconds(app.process.pid) - cpu0
    during = stalls(app.log()[log0:])
    log1 = len(app.log())
    time.sleep(min(took, 30))
    idle = stalls(app.log()[log1:])
    idle_span = min(took, 30)
    app.stop()
    app.cleanup()

    print("songs measured: %d of %d in %.1f s (%.1f songs/s), app CPU %.1f s (%.0f ms a song)"
          % (done, count, took, done / took, cpu, 1000 * cpu / max(1, done)))
    print("window stalls over 16 ms while the pass ran: %d (%.2f a minute), longest %d ms"
          % (len(during), 60 * len(during) / took, max(during, default=0)))
    print("window stalls over 16 ms idle afterwards (%.0f s): %d (%.2f a minute), longest %d ms"
          % (idle_span, len(idle), 60 * len(idle) / idle_span, max(idle, default=0)))


if __name__ == "__main__":
    main()
