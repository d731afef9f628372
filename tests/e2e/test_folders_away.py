"""A music folder that goes away and comes back, as an external drive does: the library keeps its
songs, dimmed, says which folder is missing and asks for it; when the folder is back they play
again without a full rebuild. A new album copied in after an ordinary start appears while the
library stays on screen."""

import subprocess
import time
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, extents, now_playing, poll
from test_listening import make_library

CARD = "Play %s by Test Tones"


def builds(app, full):
    return app.log().count("createLibrary start changedOnly=%s" % ("false" if full else "true"))


class FoldersAway(HarmoraTestCase):
    def start(self):
        app = Harmora(self.id().rsplit(".", 1)[-1])
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, [("Concert A", 440.0, 30.0), ("Low A", 220.0, 30.0)])
        music = app.home / "Music"
        preferences = dict(ONBOARDING_FINISHED)
        preferences.update({"folderPaths": [str(music)], "bookmarks": ["harmora-bookmark:1:%s" % music]})
        app.write_preferences(preferences)
        app.start()
        app.click(app.find("push button", "Songs"))
        app.find("list item", CARD % "Concert A")
        return app, music

    def test_a_folder_that_goes_away_keeps_its_songs_and_they_play_when_it_is_back(self):
        app, music = self.start()
        away = music.with_name("Music.unplugged")
        music.rename(away)

        # its own watch sees it go: the folders dialog, and once it is closed the notice; the songs
        # stay listed
        notice = "We need access to your Music folder. Please select it again to continue."
        app.find("dialog", "Music Library", timeout=20)
        app.screenshot("folders")
        # the notice waits under it, its own Close higher up in the middle of the screen
        app.click(max(app.find_all("push button", "Close"), key=lambda b: extents(b)[1]))
        app.absent("label", "Music Library")
        app.find("dialog", notice)
        app.screenshot("notice")
        app.click(app.find("push button", "Close"))
        app.absent("dialog", notice)
        card = app.find("list item", CARD % "Concert A")
        self.assertEqual(card.description, "Folder missing")
        app.screenshot("dimmed")
        app.click(card)
        app.find("label", "This song's music folder is missing: %s. Connect the drive it is on, or choose the "
                          "folder again in Settings." % music)
        app.click(app.find("push button", "Close"))
        self.assertNotIn("Pause", [n.name for n in app.find_all("push button")])

        # back: seen through its parent folder, one changed-only build, nothing read again
        full_before = builds(app, True)
        away.rename(music)
        self.assertIsNotNone(poll(lambda: app.find(
            "list item", CARD % "Concert A").description == "", timeout=20), "the song stays dimmed")
        self.assertEqual(builds(app, True), full_before, "a full rebuild ran")
        app.click(app.find("list item", CARD % "Concert A"))
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 1.0, timeout=15), "nothing was captured")
        app.screenshot("back")

    def test_a_new_album_copied_in_after_an_ordinary_start_appears_while_the_library_stays(self):
        app, music = self.start()
        self.assertEqual(builds(app, False) + builds(app, True), 0, "an ordinary start runs no build")
        staging = app.home / "staging"
        staging.mkdir()
        for n in (1, 2, 3):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=330:sample_rate=44100:duration=2", "-metadata",
                            "title=AAA New %d" % n, "-metadata", "artist=Test Tones", "-metadata", "album=Fresh",
                            str(staging / ("%02d.flac" % n))], check=True)
        staging.rename(music / "Fresh")

        # the song list stays on screen through the build its watch starts
        deadline = time.monotonic() + 20
        while not app.find_all("list item", CARD % "AAA New 1"):
            self.assertLess(time.monotonic(), deadline, "the new album did not appear")
            self.assertFalse(app.find_all("label", "No music has been found"))
            # a card moved by the new rows may be between delegates for one look; not both
            self.assertTrue(app.find_all("list item", lambda name: name in (CARD % "Low A", CARD % "Concert A")),
                            "the library left the screen")
            time.sleep(0.2)
        self.assertIsNotNone(poll(lambda: "createLibrary end" in app.log()))
        self.assertEqual(builds(app, True), 0, "a full rebuild ran")
        app.screenshot("new-album")


if __name__ == "__main__":
    unittest.main(verbosity=2)
