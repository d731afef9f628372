"""A recording made at A = 443 Hz, played with "Match each song's tuning" on and 432 Hz chosen:
the frequencies dialog names its measured reference and the captured sound lands on true 432."""

import math
import sqlite3
import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, key, poll, settled, write_library

A4 = 443.0


def orchestra_tone(path, seconds):
    """A4 at 443 Hz with four harmonics falling as 1/n, as an orchestra tuned high would give it."""
    partials = "+".join("sin(%d*2*PI*%g*t)/%d" % (n, A4, n) for n in range(1, 5))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=0.25*(%s):s=44100:d=%g" % (partials, seconds), "-ac", "2", str(path)], check=True)


class SongTuning(HarmoraTestCase):
    def test_matching_brings_a_443_recording_to_true_432(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=ONBOARDING_FINISHED)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, [("Orchestra A", A4, 90.0, "Test Tones", "Tones", None, None)], tag_files=False)
        # The library's row keeps the file's size and time: the new file takes the row's place.
        path = app.home / "Music" / "Orchestra A.flac"
        orchestra_tone(path, 90.0)
        st = path.stat()
        db = sqlite3.connect(str(app.data / "Harmora" / "library.db"))
        db.execute("UPDATE tracks SET mtimeMs = ?, size = ? WHERE path = ?",
                   (st.st_mtime_ns // 1000000, st.st_size, str(path)))
        db.commit()
        db.close()
        app.start()

        app.click(app.find("push button", "Settings"))
        app.click(settled(app.find(None, "Match each song's tuning")))
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("matchSongTuning") is True),
                             "matchSongTuning stored: %r" % app.read_preferences().get("matchSongTuning"))
        key("Escape")
        app.absent(None, "Match each song's tuning")

        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Play Orchestra A by Test Tones"))
        app.find("push button", "Pause")

        buttons = app.find_all("push button", "Reference frequency 440 Hz")
        app.click(max(buttons, key=lambda n: n.queryComponent().getExtents(0).y))
        app.find("label", "Recorded at A = 443.0 Hz", timeout=20)
        app.find(None, "Tuning meter")
        app.screenshot("dialog-443")
        app.click(app.find(None, "432 Hz"))
        self.assertIsNotNone(poll(lambda: len(app.find_all("push button", "Reference frequency 432 Hz")) == 2))
        changed = app.sound().seconds
        self.assertIsNotNone(poll(lambda: app.sound().seconds > changed + 2.5, timeout=15), "nothing was captured")
        heard = app.sound()
        end = heard.seconds
        measured = heard.dominant_frequency(end - 1.5, end)
        self.assertLess(abs(1200.0 * math.log2(measured / 432.0)), 0.5, "heard %.3f Hz" % measured)


if __name__ == "__main__":
    unittest.main()
