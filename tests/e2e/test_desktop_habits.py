"""A Linux listener's habits in the real window: it fits the screen and comes back where it was
left, the usual keys work, right-click menus act on songs and playlists, and the volume control
sets what is heard."""

import json
import math
import subprocess
import time
import unittest

from harmora_e2e import (ONBOARDING_FINISHED, Harmora, HarmoraTestCase, Screen, key, now_playing, poll, states,
                         type_text, window_geometry, write_library)


def silent_since(app, seconds):
    heard = app.sound()
    end = heard.seconds
    return end > seconds and heard.rms(end - seconds, end) < 1e-4


def heard_after(app, start):
    heard = app.sound()
    end = heard.seconds
    return end > start + 0.5 and heard.rms(end - 0.3, end) > 0.05


def inside(window, screen):
    x, y, w, h = window
    return x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1]


class DesktopHabits(HarmoraTestCase):
    def start_with(self, songs, name=None, **kwargs):
        app = Harmora(name or self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED, isListView=True),
                      **kwargs)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, [(title, hz, seconds, artist, album, None, track)
                            for title, hz, seconds, artist, album, track in songs])
        app.start()
        return app

    def assert_fits(self, app, screen):
        geometry = window_geometry(app.window_id())
        self.assertTrue(inside(geometry, screen), "window %s on a %s screen" % (geometry, screen))
        play = app.find("push button", "Play")
        x, y, w, h = play.queryComponent().getExtents(0)
        self.assertTrue(inside((x, y, w, h), screen), "the playing bar's Play at %s" % ((x, y, w, h),))
        return geometry

    def test_the_window_fits_the_screen_and_comes_back_where_it_was_left(self):
        with Screen(1280, 800):
            app = self.start_with([("Tone", 440.0, 5.0, "Tones", "Tones", 1)])
            first = self.assert_fits(app, (1280, 800))
            self.assertLessEqual(first[3], 720, "at most 90 % of the height")
            app.screenshot("first-start-1280x800")

            # the listener's own size and place, kept across a restart
            wid = app.window_id()
            subprocess.run(["xdotool", "windowsize", str(wid), "1000", "640"], check=True)
            subprocess.run(["xdotool", "windowmove", str(wid), "40", "50"], check=True)
            self.assertIsNotNone(poll(lambda: window_geometry(wid) == (40, 50, 1000, 640)))
            app.stop()
            self.assertEqual(app.process.returncode, 0)
            state = app.home / ".local" / "state" / "Harmora" / "window.json"
            self.assertEqual(json.loads(state.read_text())["width"], 1000)
            app.start()
            self.assertEqual(window_geometry(app.window_id()), (40, 50, 1000, 640))
            app.stop()

            # kept on a screen that is gone: placed again on this one
            state.write_text(json.dumps({"x": 2600, "y": 1300, "width": 1000, "height": 640, "maximized": False}))
            app.start()
            geometry = self.assert_fits(app, (1280, 800))
            self.assertEqual(geometry[2:], (1000, 640))
            app.stop()

        # twice the scale on a 2560×1600 screen: the same fit in device pixels
        with Screen(2560, 1600):
            app = self.start_with([("Tone", 440.0, 5.0, "Tones", "Tones", 1)], name="scaled",
                                  env={"QT_SCALE_FACTOR": "2"})
            self.assert_fits(app, (2560, 1600))
            app.screenshot("scale-2-2560x1600")

    def test_keys_play_pause_skip_search_and_list_the_shortcuts(self):
        app = self.start_with([("First", 440.0, 60.0, "Tones", "Tones", 1),
                               ("Second", 660.0, 60.0, "Tones", "Tones", 2)])
        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "First"))
        self.assertIsNotNone(poll(lambda: "First" in now_playing(app)))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 1.0, timeout=15), "nothing was captured")

        # Space pauses: what is captured falls silent; Space again resumes it
        key("space")
        app.find("push button", "Play")
        self.assertIsNotNone(poll(lambda: silent_since(app, 0.3), timeout=10), "still heard after Space")
        paused = app.sound().seconds
        key("space")
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: heard_after(app, paused), timeout=10), "not heard after Space")

        # Ctrl+Right plays the next song
        key("ctrl+Right")
        self.assertIsNotNone(poll(lambda: "Second" in now_playing(app)), "the bar shows %r" % now_playing(app))
        moved = app.sound().seconds
        self.assertIsNotNone(poll(lambda: app.sound().seconds > moved + 1.5, timeout=10))
        heard = app.sound()
        self.assertAlmostEqual(heard.dominant_frequency(heard.seconds - 1.0, heard.seconds), 660.0, delta=2.0)

        # Ctrl+F takes the keyboard to the search box; Escape gives it back, and Space pauses again
        search = app.find("text", "Search")
        key("ctrl+f")
        self.assertIsNotNone(poll(lambda: "focused" in states(search)), "Ctrl+F focuses the search box")
        key("Escape")
        self.assertIsNotNone(poll(lambda: "focused" not in states(search)), "Escape leaves the search box")
        key("space")
        app.find("push button", "Play")

        # F1 lists the keys; Escape closes the list
        key("F1")
        dialog = app.find("dialog", "Keyboard shortcuts")
        self.assertIsNotNone(app.find(None, "Play or pause"))
        app.screenshot("shortcuts")
        key("Escape")
        app.absent("dialog", "Keyboard shortcuts")
        del dialog

    def test_right_click_plays_next_and_renames_a_playlist(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED, isListView=True))
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, [("Alpha", 440.0, 60.0, "Tones", "Tones", None, 1),
                            ("Beta", 550.0, 60.0, "Tones", "Tones", None, 2),
                            ("Gamma", 660.0, 60.0, "Tones", "Tones", None, 3)])
        playlists = app.data / "Harmora" / "playlists.json"
        playlists.write_text(json.dumps([{"name": "Road", "songList": []}]))
        app.start()

        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Alpha"))
        self.assertIsNotNone(poll(lambda: "Alpha" in now_playing(app)))
        app.click(app.find("list item", "Gamma"), button=3)
        app.find("menu item", "Show in folder")
        # the right button only opens the menu: the song that plays stays
        self.assertIn("Alpha", now_playing(app))
        app.screenshot("song-context-menu")
        app.click(app.find("menu item", "Play next"))
        app.click(app.find("push button", "Next track"))
        self.assertIsNotNone(poll(lambda: "Gamma" in now_playing(app)), "the bar shows %r" % now_playing(app))

        # a playlist's card: Rename… with the new playlist dialog's rules
        key("ctrl+5")
        app.click(app.find(None, "Open playlist Road"), button=3)
        app.click(app.find("menu item", "Rename…"))
        field = app.find("text", "Name")
        self.assertIsNotNone(poll(lambda: "focused" in states(field)), "the name field takes the keyboard")
        key("ctrl+a")
        type_text("Night Drive")
        key("Return")
        app.absent("dialog", "Rename Playlist")
        self.assertIsNotNone(poll(lambda: "Night Drive" in playlists.read_text()),
                             "playlists.json holds %s" % playlists.read_text())
        self.assertNotIn('"Road"', playlists.read_text())
        app.find(None, "Open playlist Night Drive")

    def test_the_volume_halves_what_is_heard_and_is_kept(self):
        app = self.start_with([("Tone", 440.0, 60.0, "Tones", "Tones", 1)])
        app.click(app.find("push button", "Songs"))
        app.click(app.find("list item", "Tone"))
        self.assertIsNotNone(poll(lambda: app.sound().seconds > 2.0, timeout=15), "nothing was captured")
        full = app.sound()
        loud = full.rms(full.seconds - 1.0, full.seconds)

        slider = app.find("slider", "Volume")
        slider.queryValue().currentValue = 0.5
        changed = app.sound().seconds
        self.assertIsNotNone(poll(lambda: app.sound().seconds > changed + 2.0, timeout=15))
        heard = app.sound()
        quiet = heard.rms(heard.seconds - 1.0, heard.seconds)
        self.assertAlmostEqual(20 * math.log10(quiet / loud), -6.02, delta=0.1)
        app.screenshot("volume-half")

        # the desktop's sound menu reads the same value; a click on the speaker mutes and restores
        out = subprocess.run(["playerctl", "-p", "harmora", "volume"], capture_output=True, text=True).stdout
        self.assertAlmostEqual(float(out), 0.5, places=3)
        app.click(app.find("push button", "Mute"))
        app.find("push button", "Unmute")
        app.click(app.find("push button", "Unmute"))
        app.find("push button", "Mute")

        app.stop()
        self.assertEqual(app.read_preferences()["volume"], 0.5)
        app.start()
        self.assertAlmostEqual(app.find("slider", "Volume").queryValue().currentValue, 0.5, places=3)


if __name__ == "__main__":
    unittest.main()
