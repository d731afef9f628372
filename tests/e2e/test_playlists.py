"""The playlists section as a person uses it: a playlist "Road" made with the plus button, songs
added from the song list's add-to-playlist menus, then opened, reordered, a song removed and the
playlist deleted, each removal confirmed. After every step the screen and playlists.json agree."""

import json
import subprocess
import unittest

from harmora_e2e import ONBOARDING_FINISHED, Harmora, HarmoraTestCase, extents, key, poll, unavailable
from test_listening import make_library

TITLES = ["Alpha", "Beta", "Gamma"]


def stored(app):
    """playlists.json as {name: [titles]}, or None while it is missing or half written."""
    try:
        playlists = json.loads((app.data / "Harmora" / "playlists.json").read_text())
    except (OSError, ValueError):
        return None
    return {p["name"]: [s["trackName"] for s in p["songList"]] for p in playlists}


def top(node):
    return extents(node)[1]


def centre_y(node):
    x, y, w, h = extents(node)
    return y + h // 2


class Playlists(HarmoraTestCase):
    def start(self):
        prefs = dict(ONBOARDING_FINISHED, isListView=True)
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=prefs)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_library(app, [(t, 330.0 + 110 * k, 20.0) for k, t in enumerate(TITLES)])
        app.start()
        return app

    def shown_playlists(self, app):
        rows = app.find_all(None, lambda n: n.startswith("Open playlist "))
        return [n.name[len("Open playlist "):] for n in sorted(rows, key=top)]

    def shown_songs(self, app):
        rows = [n for n in app.find_all("list item") if n.name in TITLES]
        return [n.name for n in sorted(rows, key=top)]

    def agree(self, app, shown, expected, what):
        """Waits until the screen and the file both show `expected`."""
        ok = poll(lambda: shown() == list(expected[0]) and stored(app) == expected[1])
        self.assertIsNotNone(ok, "%s: screen %r, file %r, expected %r" % (what, shown(), stored(app), expected))

    def show_section(self, app, name, role, marker):
        """Chooses a section and waits for its view; a click that lands while the window is still
        settling is repeated."""
        for _ in range(3):
            app.click(app.find("push button", name))
            if poll(lambda: app.find_all(role, marker), timeout=3):
                return
        self.fail("the %s section did not show %r\n%s" % (name, marker, app.tree()))

    def song_menu(self, app, title, item):
        app.click(app.find("push button", "Options for %s" % title))
        app.click(app.find("menu item", item))

    def new_playlist(self, app, name):
        app.click(app.find("push button", "New playlist"))
        app.type_into(app.find("text", "Name"), name)

    def test_make_fill_reorder_and_delete_a_playlist(self):
        app = self.start()
        self.show_section(app, "Playlists", "push button", "New playlist")
        self.agree(app, lambda: self.shown_playlists(app), (["My Favorites"], None), "at start (no file yet)")

        # a new playlist from the plus button
        app.click(app.find("push button", "New playlist"))
        app.find("dialog", "New Playlist")
        # nothing to save until a name is typed, and the Save button says so
        self.assertTrue(unavailable(app.find("push button", "Save")))
        app.type_into(app.find("text", "Name"), "Road")
        self.assertIsNotNone(poll(lambda: not unavailable(app.find("push button", "Save"))))
        app.screenshot("new-playlist-dialog")
        app.click(app.find("push button", "Save"))
        self.agree(app, lambda: self.shown_playlists(app),
                   (["My Favorites", "Road"], {"My Favorites": [], "Road": []}), "made")

        # the same name again: told to try another, nothing changes
        self.new_playlist(app, " Road")
        subprocess.run(["xdotool", "key", "Return"], check=True)
        app.find(None, "A playlist with that name already exists.")
        app.find("dialog", "Try another name")
        app.screenshot("name-taken")
        app.click(app.find("push button", "Ok"))
        app.absent(None, "A playlist with that name already exists.")
        app.find("text", "Name")
        # from the keyboard: Enter answers the alert, and one Escape then closes the dialog
        key("Return")
        app.find(None, "Try another name")
        key("Return")
        app.absent(None, "Try another name")
        app.find("text", "Name")
        key("Escape")
        app.absent("text", "Name")
        self.agree(app, lambda: self.shown_playlists(app),
                   (["My Favorites", "Road"], {"My Favorites": [], "Road": []}), "duplicate refused")

        # songs added from the rows of the song list
        self.show_section(app, "Songs", "push button", "Add to playlist")
        added = []
        for title in TITLES:
            row = app.find("list item", title)
            buttons = app.find_all("push button", "Add to playlist")
            button = min(buttons, key=lambda b: abs(centre_y(b) - centre_y(row)))
            app.click(button)
            app.click(app.find("menu item", "Road"))
            added.append(title)
            self.assertIsNotNone(poll(lambda: (stored(app) or {}).get("Road") == added),
                                 "file: %r" % stored(app))

        # opened: its songs in the order added
        self.show_section(app, "Playlists", None, "Open playlist Road")
        app.click(app.find(None, "Open playlist Road"))
        app.find("push button", "Back")
        expected = {"My Favorites": [], "Road": ["Alpha", "Beta", "Gamma"]}
        self.agree(app, lambda: self.shown_songs(app), (expected["Road"], expected), "opened")

        # moved: Alpha one down
        self.song_menu(app, "Alpha", "Move down")
        expected["Road"] = ["Beta", "Alpha", "Gamma"]
        self.agree(app, lambda: self.shown_songs(app), (expected["Road"], expected), "moved")
        app.screenshot("playlist-songs")

        # removed once confirmed: Beta, swiped to the left with the mouse
        row = app.find("list item", "Beta")
        x, y, w, h = extents(row)
        self.swipe_left(x + w * 6 // 10, y + h // 2, int(w * 0.55))
        app.find("dialog", "Remove song from playlist?")
        app.screenshot("remove-song-confirm")
        app.click(app.find("push button", "Accept"))
        expected["Road"] = ["Alpha", "Gamma"]
        self.agree(app, lambda: self.shown_songs(app), (expected["Road"], expected), "song removed")

        # back to the overview, then the playlist deleted once confirmed
        app.click(app.find("push button", "Back"))
        app.find(None, "Open playlist Road")
        app.click(app.find("push button", "Options for Road"))
        app.click(app.find("menu item", "Delete"))
        app.find("dialog", "Delete playlist?")
        app.click(app.find("push button", "Accept"))
        self.agree(app, lambda: self.shown_playlists(app), (["My Favorites"], {"My Favorites": []}), "deleted")

    @staticmethod
    def swipe_left(x, y, distance):
        run = lambda *a: subprocess.run(["xdotool", *a], check=True)
        run("mousemove", "--sync", str(x), str(y))
        run("mousedown", "1")
        for k in range(1, 13):
            run("mousemove", str(x - distance * k // 12), str(y))
        run("mouseup", "1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
