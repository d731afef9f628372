"""Pictures of the dialogs, menus and cards a person meets, for a person to look at, not a test:
the scan estimate, the title bar, the pop-up menus, the settings drawer, song cards with their
badge, the frequency picker, the play-mode menu with the pointer still on its button, the New
Playlist dialog after "Try another name", an album card with a long name and the folder picker,
dark and light. Run with tests/e2e/run-e2e tests/e2e/screens_dialogs.py [folder]; the pictures
go to build/screens-dialogs/ unless a folder is given."""

import subprocess
import sys
import time
from pathlib import Path

from harmora_e2e import ONBOARDING_FINISHED, REPO, Harmora, centre, key, move_pointer, poll, settled
from screens_browse import section, settle, shoot
from test_browsing import SONGS, make_tagged_library

LONG_ALBUM = ("Variations", "The Complete Recordings of the Late Night Sessions, Volume Two (Remastered)",
              "Aurora Band", "Ambient", 1, 495.0)


def run(folder, dark):
    prefs = dict(ONBOARDING_FINISHED, isDarkmode=dark, isListView=False)
    app = Harmora("dialogs", preferences=prefs)
    make_tagged_library(app, SONGS + [LONG_ALBUM], seconds=5.0)
    more = app.home / "More music"
    more.mkdir()
    prefs.update({"folderPaths": [str(app.home / "Music")],
                  "bookmarks": ["harmora-bookmark:1:%s" % (app.home / "Music")]})
    app.write_preferences(prefs)
    app.extra_env = {"HARMORA_PICK_FOLDER": str(more)}
    tag = "dark" if dark else "light"

    def shot(label):
        time.sleep(0.4)  # the popup's open transition
        shoot(app, folder, "%s-%s" % (tag, label))

    try:
        app.start()
        app.window()
        section(app, "Songs", "Dawn")
        settle(app)
        shot("06-title-bar-09-song-badges")

        app.click(app.find("push button", "Sort By"))
        app.find("menu item", "Song title - ascending")
        shot("07-sort-menu")
        key("Escape")

        button = app.find("push button", "Play mode")
        app.click(button)
        app.find("menu item", "Repeat all")
        x, y = centre(button)
        move_pointer(x, y)
        time.sleep(1.0)  # longer than the tooltip's delay
        shot("10-play-mode-menu")
        key("Escape")

        app.click(app.find("push button", lambda n: n.startswith("Reference frequency")))
        app.find(None, "963 Hz")
        shot("10-frequencies")
        key("Escape")

        section(app, "Albums", "Open Road")
        settle(app)
        shot("10-album-cards")

        section(app, "Playlists", "New playlist")
        app.click(app.find("push button", "New playlist"))
        app.type_into(app.find("text", "Name"), "My Favorites")
        key("Return")
        app.find(None, "Try another name")
        shot("10-name-taken")
        app.click(app.find("push button", "Ok"))
        app.absent(None, "Try another name")
        shot("10-new-playlist-after-taken")
        key("Escape")
        poll(lambda: not app.find_all("text", "Name"), timeout=2)
        shot("10-after-one-escape")
        key("Escape")

        app.click(app.find("push button", "Settings"))
        settled(app.find("list item", "Library"))
        shot("08-settings-drawer")
        app.click(app.find("list item", "Library"))
        app.click(app.find("push button", "Add folder"))
        app.find("label", "Scan Summary")
        shot("05-scan-estimate")
        app.click(app.find("push button", "Cancel"))
    finally:
        app.stop()
        app.cleanup()

    # the real folder dialog, without the automation folder
    picker = Harmora("picker", preferences=dict(ONBOARDING_FINISHED, isDarkmode=dark))
    make_tagged_library(picker, SONGS[:1], seconds=2.0)
    (picker.home / "Archive" / "Jazz").mkdir(parents=True)
    try:
        picker.start()
        picker.window()
        picker.click(picker.find("push button", "Settings"))
        picker.click(settled(picker.find("list item", "Library")))
        picker.click(picker.find("push button", "Add folder"))
        picker.find(None, "Use this folder", timeout=10)
        time.sleep(0.5)
        shoot(picker, folder, "%s-13-folder-picker" % tag)
        subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", str(picker.home / "Archive")], check=True)
        key("Return")
        time.sleep(0.5)
        shoot(picker, folder, "%s-13-folder-picker-typed" % tag)
    finally:
        picker.stop()
        picker.cleanup()


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "build" / "screens-dialogs"
    folder.mkdir(parents=True, exist_ok=True)
    for dark in (True, False):
        run(folder, dark)
    print("pictures in %s" % folder)


if __name__ == "__main__":
    main()
