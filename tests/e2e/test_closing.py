"""Closing the window: the process ends cleanly and the preferences survive, counted."""

import unittest

from harmora_e2e import ONBOARDING_FINISHED, HarmoraTestCase


class Closing(HarmoraTestCase):
    def test_close_ends_with_status_zero_and_keeps_the_preferences(self):
        before = dict(ONBOARDING_FINISHED, appOpenCount=3, isDarkmode=True, isListView=True,
                      aKeyFromANewerVersion="kept")
        app = self.launch(preferences=before)
        app.find("page tab", "Library")
        app.close_window()
        self.assertEqual(app.wait_exit(), 0, app.log())
        after = app.read_preferences()
        self.assertEqual(after.get("appOpenCount"), 4)
        # Every other value survives as written; the start-up tuning rule may add its own keys.
        kept = {k: after.get(k) for k in before if k != "appOpenCount"}
        self.assertEqual(kept, {k: v for k, v in before.items() if k != "appOpenCount"})

    def test_first_start_then_close_counts_one_open(self):
        app = self.launch()
        app.find("page tab", "Onboarding")
        app.close_window()
        self.assertEqual(app.wait_exit(), 0, app.log())
        self.assertEqual(app.read_preferences().get("appOpenCount"), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
