"""The library folders dialog as a person uses it: a second folder added through the folder
picker (the automation folder of HARMORA_PICK_FOLDER), its estimate confirmed, its songs in the
library; then the folder removed and its songs gone."""

import os
import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, extents, key, poll, settled
from harmora_e2e import now_playing
from test_listening import make_library


def make_folder(folder, titles):
    folder.mkdir(parents=True, exist_ok=True)
    for title in titles:
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=330:sample_rate=44100:duration=2", "-metadata", "title=%s" % title,
                        "-metadata", "artist=Extra Tones", str(folder / ("%s.flac" % title))], check=True)


class LibraryFolders(HarmoraTestCase):
    def counts_inside_the_box(self, app):
        """The estimate's three counts end inside the dialog's box."""
        box = extents(app.find("dialog", "Scan Summary"))
        counts = [extents(n) for n in app.find_all("label", lambda n: n.isdigit())]
        counts = [e for e in counts if box[1] <= e[1] < box[1] + box[3]]
        self.assertEqual(len(counts), 3, "folders, files, music files: %r in %r" % (counts, box))
        for x, y, w, h in counts:
            self.assertLessEqual(x + w, box[0] + box[2], "a count at x %d..%d, the box %r" % (x, x + w, box))

    def test_a_second_folder_is_added_with_its_estimate_and_removed_again(self):
        name = self.id().rsplit(".", 1)[-1]
        app = Harmora(name)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, [("Low A", 220.0, 3.0), ("Concert A", 440.0, 3.0)])
        music = app.home / "Music"
        more = app.home / "More music"
        more.mkdir(parents=True)
        preferences = dict(ONBOARDING_FINISHED)
        preferences.update({"folderPaths": [str(music)], "bookmarks": ["harmora-bookmark:1:%s" % music],
                            "isListView": True})
        app.write_preferences(preferences)
        app.extra_env = {"HARMORA_PICK_FOLDER": str(more)}
        app.start()

        app.click(app.find("push button", "Settings"))
        app.click(settled(app.find("list item", "Library")))
        app.find("label", "Music Library")
        app.find("label", str(music))
        app.find("label", "2 songs")

        # an empty folder first: its short estimate once made the box narrower than its rows
        app.click(app.find("push button", "Add folder"))
        app.find("label", "Scan Summary")
        self.assertIsNotNone(poll(lambda: app.find_all("label", lambda n: n.startswith("Estimated build time"))))
        self.counts_inside_the_box(app)
        app.click(app.find("push button", "Cancel"))
        app.absent("label", "Scan Summary")
        make_folder(more, ["Extra One", "Extra Two"])

        app.click(app.find("push button", "Add folder"))
        app.find("label", "Scan Summary")
        app.find("label", "Music files (supported)")
        self.assertIsNotNone(poll(lambda: app.find_all("label", "Estimated build time: under 10 seconds."
                                                                " (initial estimate)")),
                             "the estimate line did not appear")
        # the build that follows covers both folders, and so do the counts: 2 + 2 music files
        self.assertTrue(app.find_all("label", "4"), "the estimate counts only the new folder")
        app.screenshot("estimate")
        self.counts_inside_the_box(app)
        app.click(app.find("push button", "Add to library"))
        # the counters move while the build runs; a build this small may end before a look
        if poll(lambda: app.find_all("label", lambda n: n.startswith("Added ")), timeout=1.0):
            app.screenshot("building")
        app.find("label", "4 songs", timeout=20)
        app.find("label", str(more))
        self.assertEqual(app.read_preferences().get("folderPaths"), [str(music), str(more)])
        app.screenshot("folders")

        app.click(app.find("push button", "Close"))
        app.absent("label", "Music Library")
        app.click(app.find("push button", "Songs"))
        app.find("list item", "Extra One")
        app.find("list item", "Concert A")

        app.click(app.find("push button", "Settings"))
        app.click(settled(app.find("list item", "Library")))
        app.click(app.find("push button", "Remove %s" % more))
        app.absent("label", str(more))
        app.find("label", "2 songs", timeout=20)
        self.assertEqual(app.read_preferences().get("folderPaths"), [str(music)])
        key("Escape")
        app.absent("label", "Music Library")
        app.screenshot("removed")
        # the song view drops the rows on screen at once (see the screenshot), but Qt 6.4 leaves
        # the removed rows' nodes in the accessibility tree: a fresh view is what gets checked
        app.click(app.find("push button", "Playing Queue"))
        app.click(app.find("push button", "Songs"))
        app.find("list item", "Concert A")
        app.absent("list item", "Extra One")

    def test_a_song_whose_name_is_not_utf8_is_found_by_a_rescan_and_plays(self):
        name = self.id().rsplit(".", 1)[-1]
        app = Harmora(name)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, [("Concert A", 440.0, 3.0)])
        music = app.home / "Music"
        # an old archive's Latin-1 name: the bytes are not UTF-8
        latin1 = os.fsencode(str(music)) + b"/Caf\xe9/caf\xe9.flac"
        os.mkdir(os.path.dirname(latin1))
        subprocess.run([b"ffmpeg", b"-loglevel", b"error", b"-y", b"-f", b"lavfi", b"-i",
                        b"sine=frequency=330:sample_rate=44100:duration=20", b"-metadata", b"artist=Old Archive",
                        latin1], check=True)
        preferences = dict(ONBOARDING_FINISHED)
        preferences.update({"folderPaths": [str(music)], "bookmarks": ["harmora-bookmark:1:%s" % music]})
        app.write_preferences(preferences)
        app.start()

        app.click(app.find("push button", "Settings"))
        app.click(settled(app.find("list item", "Library")))
        app.click(app.find("push button", "Rescan changed"))
        app.click(app.find("push button", "Rescan"))
        app.find("label", "2 songs", timeout=20)
        app.click(app.find("push button", "Close"))
        app.absent("label", "Music Library")

        app.click(app.find("push button", "Songs"))
        shown = "caf\ufffd"  # the name's own byte shown as a replacement character
        app.click(app.find("list item", "Play %s by Old Archive" % shown))
        self.assertIsNotNone(poll(lambda: shown in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 2.0, timeout=15), "nothing was captured")
        heard = app.sound()
        self.assertAlmostEqual(heard.dominant_frequency(heard.seconds - 1.0, heard.seconds), 330.0, delta=1.0)
        app.screenshot("latin1-playing")


if __name__ == "__main__":
    unittest.main(verbosity=2)
