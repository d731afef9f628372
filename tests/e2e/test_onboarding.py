"""The first run as a person meets it: the onboarding screen, a music folder chosen through the
folder picker (the automation folder of HARMORA_PICK_FOLDER), the library built, the artwork step
skipped, the library opened; and a second start that opens the library directly."""

import unittest

from harmora_e2e import Harmora, HarmoraTestCase, poll, walk
from test_library_folders import make_folder

SCAN_STEP = "1) Add Music Folder (Required)"
ARTWORK_STEP = "2) Sync Artwork (Optional)"


def step_status(app, title):
    """The name of the status icon on the step's card: Pending, In progress, Done, Failed, Skipped."""
    for card in app.find_all(name=title):
        for node, _ in walk(card):
            if node.getRoleName() == "image":
                return node.name
    return None




class Onboarding(HarmoraTestCase):
    def prepared(self, pick):
        name = self.id().rsplit(".", 1)[-1]
        app = Harmora(name, env={})
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        folder = pick(app)
        app.extra_env = {"HARMORA_PICK_FOLDER": str(folder)}
        return app, folder

    def assert_inert(self, app, label, still):
        """A greyed-out button: Qt 6.4 reports it enabled on the bus, so its click is checked to
        change nothing."""
        app.click(app.find("push button", label))
        self.assertIsNone(poll(lambda: not still(), timeout=1.0), "%s acted while disabled" % label)

    def wait_status(self, app, title, expected):
        self.assertIsNotNone(poll(lambda: step_status(app, title) == expected, timeout=30),
                             "%s: status %r, expected %r\n%s" % (title, step_status(app, title), expected, app.tree()))

    def test_first_run_to_the_library_and_a_second_start(self):
        def music(app):
            folder = app.home / "Music"
            make_folder(folder, ["Tone One", "Tone Two"])
            return folder
        app, folder = self.prepared(music)
        app.start()
        app.find("page tab", "Onboarding")
        app.find("label", "Welcome to Harmora")
        self.wait_status(app, SCAN_STEP, "Pending")
        self.wait_status(app, ARTWORK_STEP, "Pending")
        app.screenshot("first_run")
        for label in ("Sync Artwork", "Skip"):
            self.assert_inert(app, label, lambda: step_status(app, ARTWORK_STEP) == "Pending")
        self.assert_inert(app, "Continue to App", lambda: app.find_all("page tab", "Onboarding"))

        app.click(app.find("push button", "Choose Folder"))
        self.wait_status(app, SCAN_STEP, "Done")
        app.screenshot("after_scan")

        app.click(app.find("push button", "Skip"))
        self.wait_status(app, ARTWORK_STEP, "Skipped")
        app.screenshot("skipped")
        app.click(app.find("push button", "Continue to App"))
        app.find("page tab", "Library")
        app.absent("page tab", "Onboarding")
        app.click(app.find("push button", "Songs"))
        app.find("label", "Tone One")
        app.find("label", "Tone Two")
        prefs = app.read_preferences()
        self.assertTrue(prefs.get("onboardingCompleted_harmora"))
        self.assertTrue(prefs.get("onboardingLibraryScanCompleted_harmora"))
        self.assertTrue(prefs.get("onboardingArtworkSyncSkipped_harmora"))
        self.assertEqual(prefs.get("folderPaths"), [str(folder)])

        app.stop()
        app.start()
        app.find("page tab", "Library")
        self.assertEqual(app.find_all("page tab", "Onboarding"), [])
        app.click(app.find("push button", "Songs"))
        app.find("label", "Tone One")

    def test_a_folder_that_is_gone_shows_the_error_and_adds_nothing(self):
        app, folder = self.prepared(lambda app: app.home / "media" / "usb" / "Music")
        app.start()
        app.click(app.find("push button", "Choose Folder"))
        self.wait_status(app, SCAN_STEP, "Failed")
        app.find("label", "Error: Library scan failed: folder not found: %s" % folder)
        app.screenshot("error")
        self.assert_inert(app, "Continue to App", lambda: app.find_all("page tab", "Onboarding"))
        self.assertNotIn("folderPaths", app.read_preferences())


if __name__ == "__main__":
    unittest.main(verbosity=2)
