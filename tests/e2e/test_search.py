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


if __name__ == "__main__":
    unittest.main(verbosity=2)
