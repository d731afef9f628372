"""The desktop's media controls: harmora as an MPRIS player on the session bus, driven by Debian's
playerctl and by busctl, checked in what the window shows, in the stored preferences and on the
bus; the tuning interface; one running instance."""

import json
import os
import queue
import signal
import subprocess
import threading
import unittest

from harmora_e2e import DEFAULT_TIMEOUT, ONBOARDING_FINISHED, Harmora, HarmoraTestCase, harmora_binary, poll
from test_listening import make_library

NAME = "org.mpris.MediaPlayer2.harmora"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
TUNING = "org.harmora.Tuning"
INSTANCE = "org.harmora.Harmora"
DESKTOP_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "org.harmora.Harmora.desktop")


def run(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, timeout=20, check=check)


def playerctl(*args):
    return run("playerctl", "-p", "harmora", *args).stdout.strip()


def get(prop, interface=PLAYER):
    """(D-Bus type, value) of a property, as busctl reads it."""
    out = run("busctl", "--user", "--json=short", "get-property", NAME, PATH, interface, prop).stdout
    reply = json.loads(out)
    return reply["type"], reply["data"]


def value(prop, interface=PLAYER):
    return get(prop, interface)[1]


def metadata():
    """Metadata as {key: (type, value)}."""
    return {k: (v["type"], v["data"]) for k, v in value("Metadata").items()}


def busctl(*args):
    """Runs busctl --user against the player; (exit code, error text)."""
    r = run("busctl", "--user", "--", *args, check=False)  # "--": negative numbers are values
    return r.returncode, r.stderr.strip()


class Signals:
    """The player's bus signals as gdbus monitor prints them, one line each."""

    def __init__(self):
        self.process = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", NAME, "--object-path", PATH],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def wait_for(self, *parts, timeout=DEFAULT_TIMEOUT):
        """The first line since the last wait holding every part; fails with what was seen."""
        def probe():
            while not self.lines.empty():
                self.seen.append(self.lines.get())
            for i, line in enumerate(self.seen):
                if all(p in line for p in parts):
                    del self.seen[:i + 1]
                    return line
            return None
        found = poll(probe, timeout)
        if found is None:
            raise AssertionError("no signal with %r; seen:\n%s" % (parts, "\n".join(self.seen)))
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


SONGS = [("First", 220.0, 60.0), ("Second", 330.0, 60.0), ("Third", 440.0, 60.0)]


class DesktopBusTestCase(HarmoraTestCase):
    def start_player(self, last_song=None, **prefs):
        preferences = dict(ONBOARDING_FINISHED, **prefs)
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=preferences)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, SONGS)
        if last_song:
            preferences["lastSongPath"] = self.song_path(app, last_song)
            app.write_preferences(preferences)
        app.start()
        if poll(lambda: "harmora" in run("playerctl", "-l", check=False).stdout.split()) is None:
            app._fail("harmora did not appear as an MPRIS player")
        if last_song and poll(lambda: value("CanPlay")) is None:
            app._fail("the last song was not selected again")
        return app

    @staticmethod
    def song_path(app, title):
        return str(app.home / "Music" / ("%s.flac" % title))

    def watch_signals(self):
        signals = Signals()
        self.addCleanup(signals.stop)
        # the monitor subscribes before it says so: a change made earlier would be missed
        signals.wait_for("Monitoring signals on object")
        return signals

    def assert_soon(self, probe, message, timeout=DEFAULT_TIMEOUT):
        self.assertIsNotNone(poll(probe, timeout), message)


class MediaPlayer(DesktopBusTestCase):
    def test_identity_and_capabilities(self):
        app = self.start_player()
        desktop_id = os.path.basename(DESKTOP_FILE)[:-len(".desktop")]
        self.assertTrue(os.path.exists(DESKTOP_FILE))
        self.assertEqual(get("Identity", ROOT), ("s", "Harmora"))
        self.assertEqual(get("DesktopEntry", ROOT), ("s", desktop_id))
        self.assertEqual(get("CanRaise", ROOT), ("b", True))
        self.assertEqual(get("CanQuit", ROOT), ("b", True))
        self.assertEqual(get("HasTrackList", ROOT), ("b", False))
        self.assertEqual(get("SupportedUriSchemes", ROOT), ("as", ["file"]))
        self.assertTrue({"audio/mpeg", "audio/flac", "audio/ogg"} <= set(value("SupportedMimeTypes", ROOT)))
        self.assertEqual([get(p) for p in ("Rate", "MinimumRate", "MaximumRate")], [("d", 1.0)] * 3)
        self.assertEqual(get("CanControl"), ("b", True))
        # No current song: nothing to play, and the calls that need one do nothing.
        self.assertEqual(value("Metadata"), {})
        self.assertEqual([value(p) for p in ("CanPlay", "CanPause", "CanGoNext", "CanSeek")], [False] * 4)
        for command in ("play-pause", "play", "next", "previous"):
            run("playerctl", "-p", "harmora", command, check=False)
        self.assertEqual(get("PlaybackStatus"), ("s", "Stopped"))
        self.assertEqual(get("Position"), ("x", 0))
        # Quit is the window's orderly close
        self.assertEqual(busctl("call", NAME, PATH, ROOT, "Quit")[0], 0)
        self.assertEqual(app.wait_exit(), 0, app.log())

    def test_playerctl_drives_the_player_as_the_playing_bar_does(self):
        app = self.start_player(last_song="First")
        first, second = self.song_path(app, "First"), self.song_path(app, "Second")
        self.assertEqual(get("PlaybackStatus"), ("s", "Stopped"))  # selected again at start, not playing
        self.assertEqual(metadata()["xesam:title"], ("s", "First"))
        signals = self.watch_signals()

        playerctl("play-pause")
        app.find("label", "First")
        app.find("push button", "Pause")  # the bar's control turned
        self.assertEqual(value("PlaybackStatus"), "Playing")
        signals.wait_for("PropertiesChanged", "'PlaybackStatus': <'Playing'>")
        self.assert_soon(lambda: app.read_preferences().get("lastSongPath") == first, "the start was not stored")

        playerctl("play-pause")
        app.find("push button", "Play")
        self.assertEqual(value("PlaybackStatus"), "Paused")
        signals.wait_for("PropertiesChanged", "'PlaybackStatus': <'Paused'>")
        self.assertEqual(playerctl("status"), "Paused")

        playerctl("next")
        app.find("label", "Second")
        self.assert_soon(lambda: app.read_preferences().get("lastSongPath") == second, "next was not stored")
        self.assertEqual(value("PlaybackStatus"), "Playing")
        signals.wait_for("PropertiesChanged", "'xesam:title': <'Second'>")
        meta = metadata()
        self.assertEqual(meta["xesam:title"], ("s", "Second"))
        self.assertEqual(meta["xesam:artist"], ("as", ["Test Tones"]))
        self.assertEqual(meta["xesam:album"], ("s", "Tones"))
        self.assertEqual(meta["mpris:length"], ("x", 60_000_000))
        self.assertEqual(meta["mpris:trackid"][0], "o")
        self.assertEqual(meta["xesam:url"], ("s", "file://" + second))
        # no artwork of its own: the logo the media session wrote
        self.assertEqual(meta["mpris:artUrl"], ("s", "file://%s/logo.png" % app.documents))
        self.assertTrue((app.documents / "logo.png").is_file())
        shown = playerctl("metadata")
        for line in ("harmora xesam:title          Second", "harmora mpris:length         60000000"):
            self.assertIn(" ".join(line.split()), " ".join(shown.split()))

        playerctl("position", "30")
        signals.wait_for("org.mpris.MediaPlayer2.Player.Seeked")
        self.assertGreaterEqual(value("Position"), 30_000_000)
        self.assertLess(value("Position"), 40_000_000)
        slider = app.find("slider", lambda n: n.startswith("Position "))
        self.assert_soon(lambda: slider.queryValue().currentValue >= 30, "the bar did not move to 30 s")
        self.assertEqual(app.read_preferences().get("lastSongPath"), second)  # still the same song

    def test_loop_and_shuffle_are_the_play_modes(self):
        app = self.start_player(last_song="First")
        signals = self.watch_signals()
        mode = lambda: app.read_preferences().get("playMode")  # noqa: E731
        steps = [
            (("loop", "Track"), 2, "Track", False),
            (("loop", "Playlist"), 3, "Playlist", False),
            (("loop", "None"), 0, "None", False),
            (("shuffle", "On"), 1, "None", True),
            (("loop", "None"), 1, "None", True),  # shuffle loops nothing: it stays
            (("shuffle", "Off"), 0, "None", False),
            # once more at the end: the signal watch may still be subscribing during the first step
            (("loop", "Track"), 2, "Track", False),
        ]
        for command, stored, loop, shuffle in steps:
            with self.subTest(command=command):
                playerctl(*command)
                self.assert_soon(lambda: mode() == stored, "%s stored %r" % (command, mode()))
                self.assertEqual(get("LoopStatus"), ("s", loop))
                self.assertEqual(get("Shuffle"), ("b", shuffle))
                self.assertEqual(playerctl("loop"), loop)
        signals.wait_for("'LoopStatus': <'Track'>")
        signals.wait_for("'Shuffle': <true>")

    def test_bad_input_is_refused_and_changes_nothing(self):
        app = self.start_player(last_song="First", playMode=2)
        playerctl("play")
        app.find("push button", "Pause")
        track = metadata()["mpris:trackid"][1]
        self.assert_soon(lambda: app.read_preferences().get("lastSongPath"), "the start was not stored")
        before = app.read_preferences()

        def refused(*args):
            code, text = busctl(*args)
            self.assertNotEqual(code, 0, args)
            return text

        # wrong values and wrong types
        self.assertIn("None, Track or Playlist", refused("set-property", NAME, PATH, PLAYER, "LoopStatus", "s", "Sometimes"))
        refused("set-property", NAME, PATH, PLAYER, "LoopStatus", "b", "true")
        refused("set-property", NAME, PATH, PLAYER, "Shuffle", "s", "yes")
        self.assertIn("must be a number", refused("set-property", NAME, PATH, PLAYER, "Volume", "d", "nan"))
        refused("set-property", NAME, PATH, PLAYER, "Volume", "s", "0.5")
        refused("set-property", NAME, PATH, PLAYER, "Rate", "d", "2.0")
        refused("set-property", NAME, PATH, PLAYER, "PlaybackStatus", "s", "Paused")
        refused("set-property", NAME, PATH, TUNING, "Frequency", "i", "433")
        refused("set-property", NAME, PATH, TUNING, "Frequency", "s", "432")
        refused("call", NAME, PATH, PLAYER, "Seek", "s", "ten")
        refused("call", NAME, PATH, PLAYER, "SetPosition", "x", "1000")
        refused("call", NAME, PATH, PLAYER, "PlayPause", "i", "1")
        self.assertIn("not a supported audio file",
                      refused("call", NAME, PATH, PLAYER, "OpenUri", "s", "file:///etc/passwd"))
        self.assertEqual(get("LoopStatus"), ("s", "Track"))
        self.assertEqual(value("Volume"), 1.0)
        self.assertEqual(value("Frequency", TUNING), 440)

        # a position for another track, or past the end, is ignored
        for track_id, position in (("/org/harmora/Harmora/track/other", 30_000_000), (track, 61_000_000),
                                   (track, -5_000_000)):
            self.assertEqual(busctl("call", NAME, PATH, PLAYER, "SetPosition", "ox", track_id, str(position))[0], 0)
        self.assertLess(value("Position"), 20_000_000)

        # a volume below 0 is 0, and what is heard falls silent
        self.assert_soon(lambda: app.sound().seconds > 1.0, "nothing was captured", timeout=15)
        before_heard = app.sound()
        self.assertGreater(before_heard.rms(before_heard.seconds - 0.5, before_heard.seconds), 0.01)
        playerctl("volume", "0.25")
        self.assertEqual(value("Volume"), 0.25)
        self.assertEqual(busctl("set-property", NAME, PATH, PLAYER, "Volume", "d", "-0.5")[0], 0)
        self.assertEqual(value("Volume"), 0.0)
        mark = app.sound().seconds
        self.assert_soon(lambda: app.sound().seconds > mark + 1.5, "nothing more was captured", timeout=15)
        heard = app.sound()
        self.assertLess(heard.rms(heard.seconds - 0.5, heard.seconds), 1e-6)

        self.assertTrue(app.running())
        self.assertEqual(value("PlaybackStatus"), "Playing")
        after = app.read_preferences()
        for key in ("playMode", "frequencyIndex", "lastSongPath", "lastSongTime"):
            self.assertEqual(after.get(key), before.get(key), key)


class Tuning(DesktopBusTestCase):
    def test_frequency_is_set_and_announced_on_the_bus(self):
        app = self.start_player(last_song="First")
        signals = self.watch_signals()
        self.assertEqual(get("Frequency", TUNING), ("i", 440))
        self.assertEqual(len(value("Frequencies", TUNING)), 11)
        self.assertEqual(busctl("set-property", NAME, PATH, TUNING, "Frequency", "i", "432")[0], 0)
        app.find("push button", "Reference frequency 432 Hz")
        self.assert_soon(lambda: app.read_preferences().get("frequencyIndex") == 4, "432 Hz was not stored")
        self.assertEqual(get("Frequency", TUNING), ("i", 432))
        signals.wait_for("org.harmora.Tuning", "'Frequency': <432>")
        # the bar's own picker is seen on the bus too
        app.click(app.find("push button", "Reference frequency 432 Hz"))
        app.click(app.find(None, "528 Hz"))
        signals.wait_for("org.harmora.Tuning", "'Frequency': <528>")
        self.assertEqual(value("Frequency", TUNING), 528)


def stacking(window_ids):
    """The positions of the windows among the root's children, bottom to top."""
    from Xlib import display
    d = display.Display()
    try:
        order = [w.id for w in d.screen().root.query_tree().children]
    finally:
        d.close()
    return [order.index(w) for w in window_ids]


class OneInstance(DesktopBusTestCase):
    def test_a_second_start_raises_the_first_window_and_exits_0(self):
        from Xlib import X, display
        app = self.start_player()
        wid = app.window_id()
        d = display.Display()
        self.addCleanup(d.close)
        cover = d.screen().root.create_window(0, 0, 1600, 1000, 0, d.screen().root_depth, X.InputOutput,
                                              X.CopyFromParent, background_pixel=d.screen().black_pixel,
                                              override_redirect=True)
        cover.map()
        d.sync()
        self.assertTrue(poll(lambda: stacking([wid, cover.id])[0] < stacking([wid, cover.id])[1]))

        second = subprocess.run([str(harmora_binary())], env=app.environment(), capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertIn("already running", second.stdout)
        self.assert_soon(lambda: stacking([wid, cover.id])[0] > stacking([wid, cover.id])[1],
                         "the running window was not raised above the covering one")
        self.assertTrue(app.running())
        self.assertIn("harmora", run("playerctl", "-l").stdout.split())

    def test_a_crashed_run_does_not_block_the_next_start(self):
        crashed = self.start_player()
        crashed.process.send_signal(signal.SIGKILL)
        crashed.process.wait(DEFAULT_TIMEOUT)
        again = self.start_player()
        self.assertTrue(again.running())
        owner = run("busctl", "--user", "--json=short", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", INSTANCE).stdout
        self.assertEqual(json.loads(owner)["data"], [again.process.pid])


if __name__ == "__main__":
    unittest.main(verbosity=2)
