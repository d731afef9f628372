"""Opening files from outside the window: `harmora FILE|FOLDER|URI…` at start and while a player
runs (the second start hands them over and exits 0), and `playerctl open`. Checked in what the
window shows, what is heard and what the desktop's media controls read."""

import subprocess
import urllib.parse

from harmora_e2e import ONBOARDING_FINISHED, Harmora, harmora_binary, now_playing, poll
from test_desktop_bus import DESKTOP_FILE, ROOT, SONGS, DesktopBusTestCase, busctl, metadata, playerctl, value
from test_listening import make_library

NAME = "org.mpris.MediaPlayer2.harmora"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


def tone(path, hz, seconds=60.0, **tags):
    metadata = [a for k, v in tags.items() for a in ("-metadata", "%s=%s" % (k, v))]
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%g:sample_rate=44100:duration=%g" % (hz, seconds), "-ac", "2", *metadata,
                    str(path)], check=True)
    return path


class OpeningFiles(DesktopBusTestCase):
    def second_start(self, app, *args):
        """harmora started again with `args` from the scratch HOME; its exit status and output."""
        second = subprocess.run([str(harmora_binary()), *args], env=app.environment(), cwd=str(app.home),
                                capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
        return second.returncode, second.stdout + second.stderr

    def assert_heard(self, app, hz):
        mark = app.sound().seconds
        self.assert_soon(lambda: app.sound().seconds > mark + 2.0, "nothing more was captured", timeout=15)
        heard = app.sound()
        self.assertAlmostEqual(heard.dominant_frequency(heard.seconds - 1.0, heard.seconds), hz, delta=1.0)

    def test_the_desktop_entry_offers_what_the_player_opens(self):
        self.start_player()
        entry = dict(line.split("=", 1) for line in open(DESKTOP_FILE).read().splitlines() if "=" in line)
        self.assertEqual(entry["Exec"], "harmora %U")
        types = [t for t in entry["MimeType"].split(";") if t]
        self.assertEqual(sorted(types), sorted(value("SupportedMimeTypes", ROOT) + ["inode/directory"]))
        self.assertEqual(value("SupportedUriSchemes", ROOT), ["file"])

    def test_a_second_start_with_a_song_plays_it_in_the_library(self):
        app = self.start_player(last_song="First")
        code, output = self.second_start(app, "Music/Second.flac")  # relative to the second start's folder
        self.assertEqual(code, 0, output)
        self.assertIn("already running", output)
        self.assert_soon(lambda: "Second" in now_playing(app), "the bar shows %r" % now_playing(app))
        app.find("push button", "Pause")
        self.assert_heard(app, 330.0)
        self.assertEqual(metadata()["xesam:title"], ("s", "Second"))
        self.assertEqual(value("PlaybackStatus"), "Playing")
        # as a click in the song list: the library's list goes on with the next song
        self.assert_soon(lambda: app.read_preferences().get("lastPlaylist") == "LibraryPlaylist",
                         "not played in the library: %r" % app.read_preferences().get("lastPlaylist"))
        playerctl("next")
        self.assert_soon(lambda: "Third" in now_playing(app), "next in the library was not Third")
        self.assertTrue(app.running())

    def test_playerctl_open_plays_a_file_outside_the_library_with_its_tags(self):
        app = self.start_player(last_song="First")
        outside = tone(app.root / "elsewhere" / "far away #1.ogg", 550.0, title="Far Away", artist="Visitor",
                       album="Elsewhere")
        uri = "file://" + urllib.parse.quote(str(outside))
        playerctl("open", uri)
        self.assert_soon(lambda: "Far Away" in now_playing(app), "the bar shows %r" % now_playing(app))
        self.assertIn("Visitor", now_playing(app))
        self.assert_heard(app, 550.0)
        meta = metadata()
        self.assertEqual(meta["xesam:title"], ("s", "Far Away"))
        self.assertEqual(meta["xesam:artist"], ("as", ["Visitor"]))
        self.assertEqual(meta["xesam:album"], ("s", "Elsewhere"))
        app.screenshot("outside-file-playing")
        # the library did not take it in: the songs are still the three
        app.click(app.find("push button", "Songs"))
        app.find("list item", lambda n: "First" in n)
        self.assertEqual([n for n in (s.name for s in app.find_all("list item")) if "Far Away" in n], [])

        # what is not a song file is refused with the reason, and nothing changes
        code, text = busctl("call", NAME, PATH, PLAYER, "OpenUri", "s", "file:///etc/passwd")
        self.assertNotEqual(code, 0)
        self.assertIn("not a supported audio file", text)
        code, text = busctl("call", NAME, PATH, PLAYER, "OpenUri", "s", "file:///nowhere/gone.flac")
        self.assertIn("does not exist", text)
        self.assertEqual(metadata()["xesam:title"], ("s", "Far Away"))
        self.assertTrue(app.running())

    def test_files_named_at_start_play_once_the_library_is_loaded(self):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED))
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, SONGS)
        one = tone(app.root / "outside" / "one.flac", 600.0, 30.0, title="Outside One")
        two = tone(app.root / "outside" / "two.flac", 700.0, 30.0, title="Outside Two")
        app.start(args=[str(one), str(two), str(app.root / "outside" / "gone.mp3")])
        # the two outside songs make the queue; the missing one is named in one message
        self.assert_soon(lambda: "Outside One" in now_playing(app), "the bar shows %r" % now_playing(app))
        app.find("label", lambda n: n.startswith("Can't open \"gone.mp3\""))
        app.click(app.find("push button", "Close"))
        self.assert_heard(app, 600.0)
        playerctl("next")
        self.assert_soon(lambda: "Outside Two" in now_playing(app), "the opened queue did not go on")
        self.assert_heard(app, 700.0)

    def test_a_folder_opens_the_add_folder_flow_and_what_cannot_open_is_one_message(self):
        app = self.start_player()
        tone(app.root / "New Music" / "a.flac", 500.0, 2.0)
        tone(app.root / "New Music" / "b.flac", 510.0, 2.0)
        (app.root / "notes.txt").write_text("not music")
        code, output = self.second_start(app, str(app.root / "notes.txt"), "gone.mp3")
        self.assertEqual(code, 0, output)
        app.find("label", lambda n: n.startswith("Can't open 2 files: \"notes.txt\", \"gone.mp3\""))
        app.click(app.find("push button", "Close"))

        code, output = self.second_start(app, "file://" + urllib.parse.quote(str(app.root / "New Music")))
        self.assertEqual(code, 0, output)
        add = app.find("push button", "Add to library")
        # the estimate covers the library's folder and the new one: 3 + 2 songs
        self.assert_soon(lambda: any(n.name == "5" for n in app.find_all("label")), "no estimate of 5 songs")
        app.click(add)
        self.assert_soon(lambda: str(app.root / "New Music") in app.read_preferences().get("folderPaths", []),
                         "the folder was not added")


if __name__ == "__main__":
    import unittest
    unittest.main(verbosity=2)
