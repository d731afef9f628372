"""Searching as a person does: a title fragment typed into the playing bar's search box finds the
song, choosing it plays it (seen in the playing bar, heard in the capture); a query that matches
nothing shows "No results"."""

import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, key, now_playing, poll, states, text_of, type_text
from test_listening import card, make_library


class Search(HarmoraTestCase):
    def start_with(self, songs):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=ONBOARDING_FINISHED)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, songs)
        app.start()
        return app

    def search_for(self, app, text):
        box = app.find("text", "Search")
        app.click(box)
        self.assertIsNotNone(poll(lambda: "focused" in states(box)), "the search box took no focus")
        key("ctrl+a")
        type_text(text)
        key("Return")
        app.find("text", "Search query")
        return box

    def test_a_found_song_plays_and_a_query_without_match_shows_no_results(self):
        app = self.start_with([("Low A", 220.0, 60.0), ("Concert A", 440.0, 60.0), ("High A", 880.0, 30.0)])

        box = self.search_for(app, "cert")
        found = app.find(None, card("Concert A"))
        app.find("label", "Songs")
        self.assertEqual(app.find_all(None, card("Low A")), [])
        self.assertEqual(app.find_all(None, card("High A")), [])
        app.screenshot("found")

        app.click(found)
        app.absent("text", "Search query")
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 1.0, timeout=15), "nothing was captured")
        heard = app.sound()
        self.assertAlmostEqual(heard.dominant_frequency(heard.seconds - 0.5, heard.seconds), 440.0, delta=1.0)
        # the box keeps what was typed
        self.assertEqual(text_of(box), "cert")

        self.search_for(app, "zzz")
        app.find("label", "No results")
        self.assertEqual(app.find_all("label", "Songs") + app.find_all("label", "Artists"), [])
        app.screenshot("no-results")
        app.click(app.find("push button", "Back"))
        app.absent("text", "Search query")
        self.assertIsNotNone(poll(lambda: "Concert A" in now_playing(app)), "the bar shows %r" % now_playing(app))

    def test_a_song_played_once_from_search_can_be_played_again_after_it_ends(self):
        app = self.start_with([("Short A", 440.0, 3.0), ("Long E", 660.0, 60.0)])
        self.search_for(app, "short")
        app.click(app.find(None, card("Short A")))
        app.absent("text", "Search query")
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 1.0, timeout=15), "nothing was captured")

        # The end: nothing follows, the bar offers the song again from its start.
        app.find("push button", "Play", timeout=15)
        app.find("label", "0:00")
        heard = app.sound().seconds
        self.assertIn("Short A", now_playing(app))
        app.screenshot("ended")

        app.click(app.find("push button", "Play"))
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: app.sound().seconds > heard + 1.0, timeout=15), "Play gave no sound")
        app.find("push button", "Play", timeout=15)
        sound = app.sound()
        # Only the short song was heard, twice; the long one never started.
        self.assertAlmostEqual(sound.dominant_frequency(sound.seconds - 2.0, sound.seconds), 440.0, delta=1.0)
        self.assertIn("Short A", now_playing(app))


if __name__ == "__main__":
    unittest.main(verbosity=2)
