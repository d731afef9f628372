"""What a person hears: a song of the library played with a click, then retuned to 432 Hz
from the title bar, measured in the captured sound."""

import sqlite3
import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, poll


def make_library(app, songs):
    """Writes the library database the app loads at start: the songs as a finished build left them."""
    folder = app.home / "Music"
    folder.mkdir(parents=True, exist_ok=True)
    support = app.data / "Harmora"
    support.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(str(support / "library.db"))
    db.execute("CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, "
               "albumName TEXT, albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, "
               "imageUrl TEXT, smallImageUrl TEXT, platform TEXT, mtimeMs INTEGER, size INTEGER)")
    db.execute("PRAGMA user_version = 1")
    for title, hz, seconds in songs:
        path = folder / ("%s.flac" % title)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=%g:sample_rate=44100:duration=%g" % (hz, seconds), "-ac", "2",
                        "-metadata", "title=%s" % title, str(path)], check=True)
        st = path.stat()
        db.execute("INSERT INTO tracks VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   (str(path), title, "Test Tones", "Tones", None, None, int(seconds * 1000), None, None, None,
                    "linux", st.st_mtime_ns // 1000000, st.st_size))
    db.commit()
    db.close()


class Listening(HarmoraTestCase):
    def test_a_clicked_song_plays_and_retunes_to_432(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=ONBOARDING_FINISHED)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, [("Low A", 220.0, 60.0), ("Concert A", 440.0, 60.0)])
        app.start()

        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Concert A"))
        app.find("label", "Concert A")  # the playing bar shows it
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 2.0, timeout=15), "nothing was captured")
        heard = app.sound()
        start = heard.seconds
        self.assertAlmostEqual(heard.dominant_frequency(start - 1.0, start), 440.0, delta=1.0)
        self.assertGreater(heard.rms(start - 1.0, start), 0.05)

        app.click(app.find("push button", "Reference frequency 440 Hz"))
        app.click(app.find(None, "432 Hz"))
        app.find("push button", "Reference frequency 432 Hz")
        changed = app.sound().seconds
        self.assertIsNotNone(poll(lambda: app.sound().seconds > changed + 2.0, timeout=15))
        heard = app.sound()
        end = heard.seconds
        self.assertAlmostEqual(heard.dominant_frequency(end - 1.0, end), 432.0, delta=1.0)
        app.screenshot("retuned")


if __name__ == "__main__":
    unittest.main(verbosity=2)
