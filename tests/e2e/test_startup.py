"""What a person sees when harmora starts: the window, and the screen the route table picks."""

import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, HarmoraTestCase, extents


def image_spread(path, box=None):
    """Standard deviation of the image's pixels (0 for a single flat colour), optionally in a box."""
    args = ["convert", str(path)]
    if box:
        x, y, w, h = box
        args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
    args += ["-format", "%[fx:standard_deviation]", "info:"]
    return float(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


class StartScreen(HarmoraTestCase):
    def test_first_start_shows_onboarding(self):
        app = self.launch()
        self.assertEqual(app.window().name, "Harmora")
        app.find("page tab", "Onboarding")
        app.find("label", "Welcome to Harmora")
        self.assertEqual(app.find_all(name="Library"), [])
        self.assertEqual(app.find_all(name="LibraryScreen"), [])

    def test_start_after_onboarding_shows_library(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        app.find("page tab", "Library")
        app.find("label", "No track selected")
        self.assertEqual(app.find_all(name="Onboarding"), [])
        self.assertEqual(app.find_all(name="OnboardingFlowScreen"), [])

    def test_window_title_is_the_app_name(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        title = subprocess.run(["xdotool", "getwindowname", str(app.window_id())],
                               check=True, capture_output=True, text=True).stdout.strip()
        self.assertEqual(title, "Harmora")


class Screenshot(HarmoraTestCase):
    def test_screenshot_shows_the_window(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        window = app.window()
        label = app.find("label", "No track selected")
        path = app.screenshot("library")
        # The window and its label are drawn: neither area is one flat colour.
        self.assertGreater(image_spread(path, extents(window)), 0.0)
        self.assertGreater(image_spread(path, extents(label)), 0.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
