"""Browsing the library by album, artist and genre as a person does: an album opened from the grid
starts playing its first song; an album tile of an open artist switches to the album; a genre
shrinks the overviews and "All" brings them back; open albums and artists stay open while the
sections change."""

import unittest

from harmora_e2e import (ONBOARDING_FINISHED, Harmora, HarmoraTestCase, extents, key, now_playing, poll, walk,
                         write_library)

# (title, album, artist, genre, track number, Hz); stored out of track order on purpose.
SONGS = [
    ("Dusk", "Northern Lights", "Aurora Band", "Ambient", 2, 330.0),
    ("Dawn", "Northern Lights", "Aurora Band", "Ambient", 1, 550.0),
    ("Reef", "Southern Cross", "Aurora Band", "Ambient", 1, 660.0),
    ("Neon", "City Nights", "Metro", "Jazz", 2, 440.0),
    ("Subway", "City Nights", "Metro", "Jazz", 1, 770.0),
    ("Highway", "Open Road", "Wanderer", "Rock", 1, 880.0),
]
ALBUMS = {("Northern Lights", "Aurora Band"), ("Southern Cross", "Aurora Band"), ("City Nights", "Metro"),
          ("Open Road", "Wanderer")}
ARTISTS = {"Aurora Band", "Metro", "Wanderer"}


def make_tagged_library(app, songs, seconds=30.0):
    """The library the app loads at start, with album, artist, genre and track number."""
    write_library(app, [(title, hz, seconds, artist, album, genre, track)
                        for title, album, artist, genre, track, hz in songs])


def album_card(album, artist):
    return "Open album %s by %s" % (album, artist)


def shown_albums(app):
    return {tuple(n.name[len("Open album "):].split(" by ", 1))
            for n in app.find_all(None, lambda t: t.startswith("Open album ") and " by " in t)}


def shown_artists(app):
    return {n.name[len("Open artist "):] for n in app.find_all(None, lambda t: t.startswith("Open artist "))}


class Browsing(HarmoraTestCase):
    def start(self, **prefs):
        app = Harmora(self.id().rsplit(".", 1)[-1], preferences=dict(ONBOARDING_FINISHED, **prefs))
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        make_tagged_library(app, SONGS)
        app.start()
        return app

    def show_section(self, app, name, marker):
        """Chooses a section and waits for `marker` (a name); a click that lands while the window is
        still settling is repeated."""
        for _ in range(3):
            app.click(app.find("push button", name))
            if poll(lambda: app.find_all(None, marker), timeout=3):
                return
        self.fail("the %s section did not show %r\n%s" % (name, marker, app.tree()))

    def rows(self, app, titles):
        """The song rows of an open album or artist, top to bottom."""
        found = [n for n in app.find_all("list item") if n.name in titles]
        return [n.name for n in sorted(found, key=lambda n: extents(n)[1])]

    def hears(self, app, hz):
        """True once the last second captured is a tone of `hz` (so the capture has grown)."""
        heard = app.sound()
        end = heard.seconds
        return end > 1.0 and abs(heard.dominant_frequency(end - 1.0, end) - hz) < 2.0

    def test_a_compilation_opens_as_one_album_in_track_order_with_numbers(self):
        # one album by its album artist, one only flagged as a compilation; stored by the first
        # schema, so the start upgrades the database and reads the files again
        hits = [("Zulu first", 440.0, 30.0, "Ann", "Hits", "Pop", 1, {"album_artist": "Various Artists"}),
                ("Alpha second", 660.0, 30.0, "Bob", "Hits", "Pop", 2, {"album_artist": "Various Artists"}),
                ("Middle third", 550.0, 30.0, "Cid", "Hits", "Pop", 3, {"compilation": "1"})]
        app = Harmora(self.id().rsplit(".", 1)[-1])
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        write_library(app, hits, schema=1)
        music = str(app.home / "Music")
        app.write_preferences(dict(ONBOARDING_FINISHED, folderPaths=[music],
                                   bookmarks=["harmora-bookmark:1:%s" % music]))
        app.start()
        card = album_card("Hits", "Various Artists")
        self.show_section(app, "Albums", card)
        self.assertIsNotNone(poll(lambda: shown_albums(app) == {("Hits", "Various Artists")}),
                             "albums: %r" % shown_albums(app))
        # the track artists are all in "Artists"
        self.show_section(app, "Artists", "Open artist Ann")
        self.assertIsNotNone(poll(lambda: shown_artists(app) == {"Ann", "Bob", "Cid"}),
                             "artists: %r" % shown_artists(app))

        self.show_section(app, "Albums", card)
        app.click(app.find("list item", card))
        titles = {"Zulu first", "Alpha second", "Middle third"}
        self.assertIsNotNone(poll(lambda: self.rows(app, titles) == ["Zulu first", "Alpha second", "Middle third"]),
                             "rows: %r" % self.rows(app, titles))
        numbers = [[c.name for c, _ in walk(row) if c.name.isdigit()]
                   for row in sorted((n for n in app.find_all("list item") if n.name in titles),
                                     key=lambda n: extents(n)[1])]
        self.assertEqual(numbers, [["1"], ["2"], ["3"]])
        # track 1 plays
        self.assertIsNotNone(poll(lambda: "Zulu first" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: self.hears(app, 440.0), timeout=15), "track 1 (440 Hz) not heard")
        app.screenshot("compilation-open")

    def test_an_opened_album_plays_its_first_song_and_stays_open(self):
        app = self.start()
        self.show_section(app, "Albums", album_card("Open Road", "Wanderer"))
        self.assertEqual(poll(lambda: shown_albums(app) == ALBUMS and shown_albums(app)), ALBUMS)
        self.assertEqual(now_playing(app)[:1], ["No track selected"])

        app.click(app.find("list item", album_card("Northern Lights", "Aurora Band")))
        # the overview gives way to the banner (back arrow, artist, album name) and the songs in
        # track order
        app.absent(None, album_card("City Nights", "Metro"))
        app.find("push button", "Back to albums")
        app.find("label", "Northern Lights")
        app.find("label", "Aurora Band")
        self.assertIsNotNone(poll(lambda: self.rows(app, {"Dawn", "Dusk"}) == ["Dawn", "Dusk"]),
                             "rows: %r" % self.rows(app, {"Dawn", "Dusk"}))
        # track 1 plays at once: shown in the playing bar and heard
        self.assertIsNotNone(poll(lambda: "Dawn" in now_playing(app)), "the bar shows %r" % now_playing(app))
        app.find("push button", "Pause")
        self.assertIsNotNone(poll(lambda: self.hears(app, 550.0), timeout=15), "Dawn (550 Hz) not heard")
        app.screenshot("album-open")

        # still open after a visit to another section
        self.show_section(app, "Songs", "Play Dawn by Aurora Band")
        app.absent("push button", "Back to albums")
        self.show_section(app, "Albums", "Back to albums")
        app.find("label", "Northern Lights")
        self.assertEqual(self.rows(app, {"Dawn", "Dusk"}), ["Dawn", "Dusk"])
        self.assertIn("Dawn", now_playing(app))

        # a tapped row plays; the back arrow brings the overview back, the song playing on
        app.click(app.find("list item", "Dusk"))
        self.assertIsNotNone(poll(lambda: "Dusk" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: self.hears(app, 330.0), timeout=15), "Dusk (330 Hz) not heard")
        app.click(app.find("push button", "Back to albums"))
        app.find("list item", album_card("Open Road", "Wanderer"))
        app.absent("push button", "Back to albums")
        self.assertIn("Dusk", now_playing(app))

    def test_an_album_tile_of_an_artist_opens_and_plays_the_album(self):
        app = self.start()
        self.show_section(app, "Artists", "Open artist Wanderer")
        self.assertEqual(poll(lambda: shown_artists(app) == ARTISTS and shown_artists(app)), ARTISTS)

        # opening an artist plays nothing
        app.click(app.find("list item", "Open artist Aurora Band"))
        app.find("push button", "Back to artists")
        app.find("label", "Aurora Band")
        titles = {"Dawn", "Dusk", "Reef"}
        self.assertIsNotNone(poll(lambda: sorted(self.rows(app, titles)) == sorted(titles)),
                             "rows: %r" % self.rows(app, titles))
        tiles = app.find_all(None, lambda t: t.startswith("Open album ") and " by " not in t)
        self.assertEqual(sorted(n.name for n in tiles), ["Open album Northern Lights", "Open album Southern Cross"])
        self.assertEqual(now_playing(app)[:1], ["No track selected"])
        app.screenshot("artist-open")

        # the tile: the Albums section with that album open and playing
        app.click(app.find(None, "Open album Southern Cross"))
        app.find("push button", "Back to albums")
        app.absent("push button", "Back to artists")
        app.find("label", "Southern Cross")
        self.assertIsNotNone(poll(lambda: "Reef" in now_playing(app)), "the bar shows %r" % now_playing(app))
        self.assertIsNotNone(poll(lambda: self.hears(app, 660.0), timeout=15), "Reef (660 Hz) not heard")
        self.assertEqual(self.rows(app, titles), ["Reef"])

        # the artist is still open in its own section
        self.show_section(app, "Artists", "Back to artists")
        app.find("label", "Aurora Band")
        app.absent("push button", "Back to albums")
        app.click(app.find("push button", "Back to artists"))
        app.find("list item", "Open artist Metro")

    def check_genres(self, app, albums, artists):
        """Chooses genres and "All", checking the album and artist overviews; `albums` and
        `artists` read what a section shows."""
        def choose(genre):
            app.click(app.find("push button", "Genre"))
            app.click(app.find("menu item", genre))
            app.absent("menu item", "All")

        def shows(read, expected):
            self.assertIsNotNone(poll(lambda: read() == expected), "shown: %r, expected %r" % (read(), expected))

        names = {album for album, _ in ALBUMS}
        self.show_section(app, "Albums", "Open Road")
        choose("Jazz")
        shows(albums, {"City Nights"})
        self.show_section(app, "Artists", "Metro")
        shows(artists, {"Metro"})

        choose("Ambient")
        shows(artists, {"Aurora Band"})
        self.show_section(app, "Albums", "Northern Lights")
        shows(albums, {"Northern Lights", "Southern Cross"})

        choose("All")
        shows(albums, names)
        self.show_section(app, "Artists", "Wanderer")
        shows(artists, ARTISTS)

    def test_a_genre_shrinks_the_overviews_and_all_restores_them(self):
        app = self.start()
        self.show_section(app, "Albums", album_card("Open Road", "Wanderer"))
        # the menu: "All", then the library's genres in order
        app.click(app.find("push button", "Genre"))
        app.find("menu item", "All")
        items = sorted(app.find_all("menu item"), key=lambda n: extents(n)[1])
        self.assertEqual([n.name for n in items], ["All", "Ambient", "Jazz", "Rock"])
        key("Escape")
        app.absent("menu item", "All")
        self.check_genres(app, lambda: {a for a, _ in shown_albums(app)}, lambda: shown_artists(app))

    def test_a_genre_shrinks_the_overview_lists_too(self):
        app = self.start(isListView=True)
        rows = lambda names: {n.name for n in app.find_all("list item") if n.name in names}
        self.check_genres(app, lambda: rows({a for a, _ in ALBUMS}), lambda: rows(ARTISTS))

if __name__ == "__main__":
    unittest.main(verbosity=2)
