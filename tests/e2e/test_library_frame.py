"""The library screen's frame, driven as a person would: the play-mode menu of the playing bar and
the reference frequency of the title bar."""

import unittest

from harmora_e2e import ONBOARDING_FINISHED, HarmoraTestCase, poll, unavailable


class PlayingBar(HarmoraTestCase):
    def test_choosing_a_play_mode_in_the_menu_stores_it(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        app.click(app.find("push button", "Play mode"))
        app.click(app.find("menu item", "Repeat all"))
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("playMode") == 3),
                             "playMode stored: %r" % app.read_preferences().get("playMode"))
        # without a song the transport controls are there and greyed out, and said to be
        for name in ("Previous track", "Play", "Next track"):
            self.assertTrue(unavailable(app.find("push button", name)), name)
        self.assertFalse(unavailable(app.find("push button", "Play mode")))

    def test_the_title_bar_opens_the_frequency_picker_and_a_tile_retunes(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        app.click(app.find("push button", "Reference frequency 440 Hz"))
        app.click(app.find(None, "432 Hz"))
        # both frequency buttons follow the choice, and it is stored
        app.find("push button", "Reference frequency 432 Hz")
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("frequencyIndex") == 4),
                             "frequencyIndex stored: %r" % app.read_preferences().get("frequencyIndex"))
        app.screenshot("frequency-picker")


if __name__ == "__main__":
    unittest.main(verbosity=2)
