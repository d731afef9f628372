"""What a person sees and hears in the main window: a song of the library played with a click and
retuned to 432 Hz from the playing bar, measured in the captured sound; the transport controls,
the play-mode menu, the favourite heart and the sort menu."""

import json
import math
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, now_playing, poll, write_library


def make_library(app, songs):
    """The library the app loads at start: (title, hz, seconds) songs by "Test Tones" on "Tones",
    their files tagged with the title only."""
    write_library(app, [(title, hz, seconds, "Test Tones", "Tones", None, None) for title, hz, seconds in songs],
                  tag_files=False)


def card(title):
    return "Play %s by Test Tones" % title


def shown_order(app, titles):
    """The titles as the grid shows them, row by row."""
    cards = [n for n in app.find_all("list item") if n.name in {card(t) for t in titles}]
    cards.sort(key=lambda n: (n.queryComponent().getExtents(0).y, n.queryComponent().getExtents(0).x))
    return [n.name[len("Play "):-len(" by Test Tones")] for n in cards]


class Listening(HarmoraTestCase):
    def start_with(self, songs, **kwargs):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=ONBOARDING_FINISHED, **kwargs)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, songs)
        app.start()
        return app

    def test_a_clicked_song_plays_and_retunes_to_432(self):
        app = self.start_with([("Low A", 220.0, 60.0), ("Concert A", 440.0, 60.0)])

        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", card("Concert A")))
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIn("Test Tones", now_playing(app))
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 2.0, timeout=15), "nothing was captured")
        heard = app.sound()
        start = heard.seconds
        self.assertAlmostEqual(heard.dominant_frequency(start - 1.0, start), 440.0, delta=1.0)
        self.assertGreater(heard.rms(start - 1.0, start), 0.05)

        # the playing bar's own frequency button; the title bar's follows
        buttons = app.find_all("push button", "Reference frequency 440 Hz")
        self.assertEqual(len(buttons), 2, "the title bar and the playing bar each have one")
        playing_bar = max(buttons, key=lambda n: n.queryComponent().getExtents(0).y)
        app.click(playing_bar)
        app.click(app.find(None, "432 Hz"))
        self.assertIsNotNone(poll(lambda: len(app.find_all("push button", "Reference frequency 432 Hz")) == 2))
        changed = app.sound().seconds
        self.assertIsNotNone(poll(lambda: app.sound().seconds > changed + 2.0, timeout=15))
        heard = app.sound()
        end = heard.seconds
        # 440 Hz heard at a 432 Hz reference: within half a cent
        expected = 440.0 * 432.0 / 440.0
        measured = heard.dominant_frequency(end - 1.0, end)
        self.assertLess(abs(1200.0 * math.log2(measured / expected)), 0.5, "heard %.3f Hz" % measured)
        app.screenshot("retuned")

    def test_transport_play_mode_favourite_and_sort(self):
        titles = ["Concert A", "High A", "Low A"]
        app = self.start_with([("Low A", 220.0, 45.0), ("Concert A", 440.0, 60.0), ("High A", 880.0, 30.0)])
        app.click(app.find("push button", "Songs"))
        app.find("list item", card("Low A"))
        self.assertEqual(shown_order(app, titles), titles)

        app.click(app.find("list item", card("Concert A")))
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        # next, previous
        app.click(app.find("push button", "Next track"))
        self.assertIsNotNone(poll(lambda: "High A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        app.click(app.find("push button", "Previous track"))
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        # past the last song: a dialog, named by its message, says so
        app.click(app.find("push button", "Next track"))
        self.assertIsNotNone(poll(lambda: "High A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        app.click(app.find("push button", "Next track"))
        self.assertIsNotNone(poll(lambda: "Low A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        app.click(app.find("push button", "Next track"))
        app.find("dialog", "No next track found.")
        app.click(app.find("push button", "Close"))
        app.absent("dialog", "No next track found.")
        for title in ("High A", "Concert A"):
            app.click(app.find("push button", "Previous track"))
            self.assertIsNotNone(poll(lambda: title in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 1.0, timeout=15), "nothing was captured")

        # pause: the button turns to play and the sound stops; play: it goes on
        app.click(app.find("push button", "Pause"))
        app.find("push button", "Play")
        self.assertIsNotNone(poll(lambda: self.silent_since(app, 0.3), timeout=10), "still heard after the pause")
        paused_at = app.sound().seconds
        app.click(app.find("push button", "Play"))
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: self.heard_after(app, paused_at), timeout=15), "not heard after play")

        # the play-mode menu sets shuffle, and the button's icon (its description) follows
        app.click(app.find("push button", "Play mode"))
        app.click(app.find("menu item", "Shuffle all"))
        self.assertIsNotNone(poll(lambda: app.find("push button", "Play mode").description == "Shuffle all"))
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("playMode") == 1))

        # the heart: filled (its name turns), and the song is stored in the favourites
        # (choosing shuffle started another song at once)
        self.assertIsNotNone(poll(lambda: now_playing(app)[:1] and now_playing(app)[0] != "Concert A"))
        title = now_playing(app)[0]
        app.click(app.find("push button", "Add to favorites"))
        app.find("push button", "Remove from favorites")
        stored = app.data / "Harmora" / "playlists.json"
        self.assertIsNotNone(poll(lambda: self.favourites(stored) == [str(app.home / "Music" / ("%s.flac" % title))]),
                             "favourites stored: %r" % self.favourites(stored))

        # sort by duration reorders the songs
        app.click(app.find("push button", "Sort By"))
        app.click(app.find("menu item", "Duration - ascending"))
        self.assertIsNotNone(poll(lambda: shown_order(app, titles) == ["High A", "Low A", "Concert A"]),
                             "shown: %r" % shown_order(app, titles))
        app.screenshot("sorted-by-duration")

    @staticmethod
    def silent_since(app, seconds):
        heard = app.sound()
        end = heard.seconds
        return end > seconds and heard.rms(end - seconds, end) < 1e-4

    @staticmethod
    def heard_after(app, start):
        heard = app.sound()
        end = heard.seconds
        return end > start + 0.5 and heard.rms(end - 0.3, end) > 0.05

    @staticmethod
    def favourites(path):
        try:
            playlists = json.loads(path.read_text())
        except (OSError, ValueError):
            return None
        for playlist in playlists if isinstance(playlists, list) else playlists.get("playlists", []):
            if playlist.get("name") == "My Favorites":
                return [song.get("path") for song in playlist.get("songList", [])]
        return None


if __name__ == "__main__":
    unittest.main(verbosity=2)
