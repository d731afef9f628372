"""The library folders dialog as a person uses it: a second folder added through the folder
picker (the automation folder of HARMORA_PICK_FOLDER), its estimate confirmed, its songs in the
library; then the folder removed and its songs gone."""

import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, extents, key, poll, settled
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
