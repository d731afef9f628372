"""Retuned copies from the window: a song's menu exports it at the chosen reference frequency
through the save dialog; the new file holds the song's tone moved to that reference and keeps the
song's title. Cancel stops an export and leaves the file it would have replaced as it was. An
album's menu exports all its songs into a chosen folder, never over a file that is already there."""

import math
import subprocess
import tempfile
import unittest
from pathlib import Path

from harmora_e2e import (ONBOARDING_FINISHED, Harmora, HarmoraTestCase, Sound, key, now_playing, poll, states,
                         text_of, type_text, write_library)

SHIFT_432 = -31.767  # cents from a 440 Hz reference to 432 Hz


def measured_tone(path):
    """The strongest frequency of a file's middle, decoded by the ffmpeg command line."""
    with tempfile.TemporaryDirectory() as scratch:
        wav = Path(scratch) / "decoded.wav"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", str(path), "-c:a", "pcm_f32le", str(wav)], check=True)
        sound = Sound(wav)
        return sound.dominant_frequency(1.0, sound.seconds - 1.0)


def title_tag(path):
    return subprocess.run(["ffprobe", "-loglevel", "error", "-show_entries", "format_tags=title", "-of",
                           "default=noprint_wrappers=1:nokey=1", str(path)],
                          capture_output=True, text=True, check=True).stdout.strip()


def choose_432(app):
    """From the playing bar's frequency button, as a listener does."""
    buttons = app.find_all("push button", "Reference frequency 440 Hz")
    app.click(max(buttons, key=lambda n: n.queryComponent().getExtents(0).y))
    app.click(app.find(None, "432 Hz"))
    if poll(lambda: app.find_all("push button", "Reference frequency 432 Hz")) is None:
        raise AssertionError("432 Hz was not chosen\n" + app.tree())


class Export(HarmoraTestCase):
    def test_a_song_exported_at_432_has_its_tone_moved_and_its_title(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED, isListView=True))
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, [("Morning Tone", 440.0, 6.0, "Test Tones", "Tones", None, 1)])
        song = app.home / "Music" / "Morning Tone.flac"
        app.start()

        choose_432(app)
        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Morning Tone"), button=3)
        app.click(app.find("menu item", "Export at 432 Hz…"))

        # the dialog opens beside the song with the suggested name; the listener names another
        found = poll(lambda: [n for n in app.find_all("text") if text_of(n) == "Morning Tone (432 Hz).flac"])
        self.assertIsNotNone(found, "no file name field holding the suggested name\n" + app.tree())
        field = found[0]
        app.click(field)
        self.assertIsNotNone(poll(lambda: "focused" in states(field)), "the name field takes the keyboard")
        key("ctrl+a")
        type_text("Retuned Morning.flac")
        app.screenshot("save-dialog")
        app.click(app.find("push button", "Export"))

        app.find(None, "Exported “Morning Tone” at 432 Hz", timeout=60)
        app.screenshot("exported")
        out = app.home / "Music" / "Retuned Morning.flac"
        self.assertTrue(out.is_file(), "nothing at %s: %s" % (out, sorted(p.name for p in out.parent.iterdir())))
        self.assertEqual([p.name for p in out.parent.iterdir() if p.name.startswith(".")], [], "a temporary file")

        expected = 440.0 * 2 ** (SHIFT_432 / 1200)
        measured = measured_tone(out)
        self.assertLess(abs(1200 * math.log2(measured / expected)), 1.0, "measured %.3f Hz" % measured)
        self.assertEqual(title_tag(out), title_tag(song))
        self.assertEqual(title_tag(out), "Morning Tone")

    def test_cancel_leaves_the_earlier_file_and_nothing_half_written(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED, isListView=True))
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        # long enough that the export is still running when Cancel is pressed
        write_library(app, [("Long Tone", 440.0, 900.0, "Test Tones", "Tones", None, 1)])
        music = app.home / "Music"
        earlier = music / "Long Tone (432 Hz).flac"
        earlier.write_bytes(b"an earlier export")
        app.start()
        choose_432(app)

        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Long Tone"), button=3)
        app.click(app.find("menu item", "Export at 432 Hz…"))
        self.assertIsNotNone(poll(lambda: [n for n in app.find_all("text")
                                           if text_of(n) == "Long Tone (432 Hz).flac"]))
        app.click(app.find("push button", "Export"))

        app.find("progress bar", "Export progress")
        cancel = app.find("push button", "Cancel export")
        half_written = lambda: [p for p in music.iterdir() if p.name.startswith(".harmora-render")]
        self.assertIsNotNone(poll(lambda: half_written() and half_written()[0].stat().st_size > 0, timeout=30),
                             "the export did not start writing")
        app.screenshot("exporting")
        app.click(cancel)
        app.absent("push button", "Cancel export", timeout=15)
        self.assertIsNotNone(poll(lambda: not half_written(), timeout=5), "left behind: %s" % half_written())
        self.assertEqual(earlier.read_bytes(), b"an earlier export")
        self.assertEqual(app.find_all(None, lambda n: n.startswith("Exported")), [])

    def test_an_album_exported_into_a_folder_keeps_what_is_there(self):
        target = Path(tempfile.mkdtemp(prefix="harmora-export-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(target)]))
        earlier = target / "Alpha (432 Hz).flac"
        earlier.write_bytes(b"an earlier export")
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=ONBOARDING_FINISHED,
                      env={"HARMORA_PICK_FOLDER": str(target)})
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, [("Alpha", 440.0, 4.0, "Test Tones", "Tones", None, 1),
                            ("Beta", 550.0, 4.0, "Test Tones", "Tones", None, 2)])
        app.start()
        choose_432(app)

        card = "Open album Tones by Test Tones"
        for _ in range(3):
            app.click(app.find("push button", "Albums"))
            if poll(lambda: app.find_all(None, card), timeout=3):
                break
        app.click(app.find(None, card), button=3)
        app.click(app.find("menu item", "Export at 432 Hz…"))

        app.find(None, "Exported 2 songs at 432 Hz", timeout=60)
        # the right button opened the menu, not the album
        self.assertIn("No track selected", now_playing(app))
        self.assertEqual(sorted(p.name for p in target.iterdir()),
                         ["Alpha (432 Hz) (2).flac", "Alpha (432 Hz).flac", "Beta (432 Hz).flac"])
        self.assertEqual(earlier.read_bytes(), b"an earlier export")
        for name, hz in (("Alpha (432 Hz) (2).flac", 440.0), ("Beta (432 Hz).flac", 550.0)):
            measured = measured_tone(target / name)
            expected = hz * 2 ** (SHIFT_432 / 1200)
            self.assertLess(abs(1200 * math.log2(measured / expected)), 1.0, "%s: %.3f Hz" % (name, measured))


if __name__ == "__main__":
    unittest.main()
