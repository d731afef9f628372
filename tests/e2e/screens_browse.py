"""Pictures of the browsing views for a person to look at, not a test: songs, albums, an open
album, artists, an open artist, the genre menu, playlists and an open playlist, in grid and list
form, dark and light. Run with tests/e2e/run-e2e tests/e2e/screens_browse.py [folder]; the
pictures go to build/screens-browse/ unless a folder is given."""

import json
import subprocess
import sys
from pathlib import Path

from harmora_e2e import ONBOARDING_FINISHED, REPO, Harmora, key, poll
from test_browsing import SONGS, album_card, make_tagged_library


def song_json(app, title, album, artist, genre, track):
    return {"trackName": title, "artistNames": artist, "albumName": album, "genre": genre, "trackNumber": track,
            "trackDuration": 30000, "platform": "linux", "path": str(app.home / "Music" / ("%s.flac" % title))}


def shoot(app, folder, label):
    path = folder / ("%s.png" % label)
    subprocess.run(["import", "-window", str(app.window_id()), str(path)], check=True, timeout=60)


def section(app, name, marker):
    for _ in range(3):
        app.click(app.find("push button", name))
        if poll(lambda: app.find_all(None, marker), timeout=3):
            return
    raise AssertionError("the %s section did not show %r" % (name, marker))


def settle(app):
    """Waits until two screenshots' worth of tree stop changing (images loaded, lists laid out)."""
    last = [None]

    def probe():
        now = [(n.name, n.queryComponent().getExtents(0).y) for n in app.find_all("list item")]
        same = now == last[0]
        last[0] = now
        return same
    poll(probe, timeout=3, interval=0.2)


def run(folder, dark, list_form):
    prefs = dict(ONBOARDING_FINISHED, isDarkmode=dark, isListView=list_form)
    app = Harmora("screens", preferences=prefs)
    make_tagged_library(app, SONGS, seconds=5.0)
    road = [song_json(app, *s[:5]) for s in SONGS[:3]]
    (app.data / "Harmora" / "playlists.json").write_text(json.dumps([
        {"name": "My Favorites", "songList": [], "type": "favorites"},
        {"name": "Road", "songList": road, "type": "playlist"}]))
    tag = "%s-%s" % ("dark" if dark else "light", "list" if list_form else "grid")
    try:
        app.start()
        app.window()
        section(app, "Songs", "Dawn")
        settle(app)
        shoot(app, folder, "%s-1-songs" % tag)
        section(app, "Albums", "Open Road")
        settle(app)
        shoot(app, folder, "%s-2-albums" % tag)
        target = album_card("Northern Lights", "Aurora Band") if not list_form else "Northern Lights"
        app.click(app.find("list item", target))
        app.find("push button", "Back to albums")
        settle(app)
        shoot(app, folder, "%s-3-album-open" % tag)
        section(app, "Artists", "Metro")
        settle(app)
        shoot(app, folder, "%s-4-artists" % tag)
        app.click(app.find("list item", "Open artist Aurora Band" if not list_form else "Aurora Band"))
        app.find("push button", "Back to artists")
        settle(app)
        shoot(app, folder, "%s-5-artist-open" % tag)
        app.click(app.find("push button", "Genre"))
        app.find("menu item", "Jazz")
        settle(app)
        shoot(app, folder, "%s-6-genres-menu" % tag)
        key("Escape")
        app.absent("menu item", "Jazz")
        section(app, "Playlists", "Open playlist Road")
        settle(app)
        shoot(app, folder, "%s-7-playlists" % tag)
        app.click(app.find(None, "Open playlist Road"))
        app.find("push button", "Back")
        settle(app)
        shoot(app, folder, "%s-8-playlist-open" % tag)
    finally:
        app.stop()
        if app.log().strip():
            sys.stderr.write("--- harmora output (%s) ---\n%s\n" % (tag, app.log()))
        app.cleanup()


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "build" / "screens-browse"
    folder.mkdir(parents=True, exist_ok=True)
    for dark in (True, False):
        for list_form in (False, True):
            run(folder, dark, list_form)
    print("pictures in %s" % folder)


if __name__ == "__main__":
    main()
