"""Drives the real harmora as a person would: through the accessibility tree (AT-SPI), real
pointer and keyboard events (xdotool), the screen (screenshots) and the captured sound.

Run under tests/e2e/run-e2e, which provides the X server, the session bus and the accessibility
bus. Every wait polls until a deadline; nothing sleeps for a fixed time and hopes.
"""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import warnings

# pyatspi calls libatspi functions that newer versions mark deprecated; the noise hides failures.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
import pyatspi  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
DEFAULT_TIMEOUT = 10.0
POLL_INTERVAL = 0.02

# Onboarding keys as the app stores them in preferences.json.
ONBOARDING_FINISHED = {
    "onboardingCompleted_harmora": True,
    "onboardingLibraryScanCompleted_harmora": True,
    "onboardingArtworkSyncCompleted_harmora": True,
}


def harmora_binary():
    return Path(os.environ.get("HARMORA_BIN", REPO / "build" / "bin" / "harmora"))


def screenshot_dir():
    return Path(os.environ.get("HARMORA_E2E_SCREENSHOTS", REPO / "build" / "e2e-screenshots"))


def settled(node):
    """The node once it has stopped moving (a panel sliding in)."""
    last = [None]

    def probe():
        now = extents(node)
        still = now == last[0]
        last[0] = now
        time.sleep(0.05)
        return node if still else None
    return poll(probe)


def poll(probe, timeout=DEFAULT_TIMEOUT, interval=POLL_INTERVAL):
    """Calls probe() until it returns something truthy; returns that, or None at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the tree changes under us: a vanished node is just "not yet"
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def _run(*args, timeout=20):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout).stdout


# --- the accessibility tree ------------------------------------------------------------------

def role_name(node):
    return node.getRoleName()


def states(node):
    """The node's state names, e.g. {"showing", "focused", "checked", "enabled"}."""
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def unavailable(node):
    """Whether a control is greyed out. Qt 6.4 keeps "enabled" and "sensitive" in a disabled
    control's state set, so the app says it in the description."""
    return node.description == "Unavailable" or "sensitive" not in states(node)


def text_of(node):
    """What a person reads on the node: its text contents, else its accessible name."""
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return node.name


def extents(node):
    """(x, y, width, height) on the screen."""
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def new_library_database(app, schema=2):
    """An empty library database in the app's support folder, as a build of `schema` (1 or 2)
    leaves it; the caller fills, commits and closes it."""
    support = app.data / "Harmora"
    support.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(str(support / "library.db"))
    db.execute("CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, "
               "albumName TEXT, albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, "
               "imageUrl TEXT, smallImageUrl TEXT, platform TEXT, mtimeMs INTEGER, size INTEGER%s)"
               % (", albumArtist TEXT, compilation INTEGER, discNumber INTEGER, year INTEGER" if schema >= 2 else ""))
    db.execute("PRAGMA user_version = %d" % schema)
    return db


def write_library(app, songs, tag_files=True, schema=2):
    """The library database the app loads at start, as a finished build leaves it, over generated
    sine files in the scratch Music folder. Each song is (title, hz, seconds, artist, album, genre,
    track), optionally followed by a dict of more file tags (album_artist, compilation, disc); the
    files carry the title, and the other tags too unless tag_files is false. schema=1 writes the
    database as the first versions left it, which the app upgrades at start by reading the files
    again."""
    folder = app.home / "Music"
    folder.mkdir(parents=True, exist_ok=True)
    db = new_library_database(app, schema)
    for title, hz, seconds, artist, album, genre, track, *more in songs:
        path = folder / ("%s.flac" % title)
        tags = [("title", title)]
        if tag_files:
            tags += [(k, v) for k, v in (("album", album), ("artist", artist), ("genre", genre), ("track", track))
                     if v is not None]
            tags += list(more[0].items()) if more else []
        metadata = [a for k, v in tags for a in ("-metadata", "%s=%s" % (k, v))]
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=%g:sample_rate=44100:duration=%g" % (hz, seconds), "-ac", "2",
                        *metadata, str(path)], check=True)
        st = path.stat()
        row = (str(path), title, artist, album, None, track, int(seconds * 1000), genre, None, None,
               "linux", st.st_mtime_ns // 1000000, st.st_size)
        if schema >= 2:
            extra = more[0] if more else {}
            row += (extra.get("album_artist"), 1 if extra.get("compilation") else 0,
                    int(extra["disc"].split("/")[0]) if "disc" in extra else None, None)
        db.execute("INSERT INTO tracks VALUES(%s)" % ",".join("?" * len(row)), row)
    db.commit()
    db.close()


def now_playing(app):
    """The texts of the playing bar's now-playing block (left of the transport controls). Labels
    without a place on the screen (just shown, or left behind by a closed page) are passed over."""
    controls = extents(app.find("push button", "Previous track"))
    texts = []
    for n in app.find_all("label"):
        try:
            x, y, _, _ = extents(n)
        except NotImplementedError:
            continue
        if y >= controls[1] - 20 and x < controls[0]:
            texts.append(n.name)
    return texts


def centre(node):
    x, y, w, h = extents(node)
    return x + w // 2, y + h // 2


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def dump_tree(node, limit=400):
    lines = []
    for n, depth in walk(node):
        if len(lines) >= limit:
            lines.append("  ... (more nodes left out)")
            break
        try:
            line = '%s%s "%s"' % ("  " * depth, role_name(n), n.name)
        except Exception as e:  # a node that went away while dumping
            lines.append("%s<gone: %s>" % ("  " * depth, e))
            continue
        try:
            shown = sorted(states(n) & {"showing", "visible", "focused", "checked", "enabled", "selected"})
            line += " %s %s" % (extents(n), ",".join(shown))
        except Exception:  # the application node has no place on the screen
            pass
        lines.append(line)
    return "\n".join(lines)


def _matches(node, role, name):
    if role is not None and role_name(node) != role:
        return False
    if name is None:
        return True
    label = node.name or ""
    if not label:
        try:
            label = text_of(node)
        except Exception:
            label = ""
    return name(label) if callable(name) else label == name


# --- input ---------------------------------------------------------------------------------------

def pointer_location():
    out = _run("xdotool", "getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def move_pointer(x, y):
    # --sync waits for the move to arrive, but never returns when the pointer is already there.
    if pointer_location() != (x, y):
        _run("xdotool", "mousemove", "--sync", str(x), str(y))


def click_at(x, y, button=1):
    move_pointer(x, y)
    _run("xdotool", "click", str(button))


def type_text(text):
    _run("xdotool", "type", "--delay", "10", "--", text, timeout=60)


def key(*keys):
    """xdotool key names, e.g. key("ctrl+l"), key("Return")."""
    _run("xdotool", "key", "--", *keys)


# --- screens -----------------------------------------------------------------------------------

class Screen:
    """A private X server of a given size that this process and the apps it starts then use (the
    accessibility bus stays the same). A context manager; the previous display comes back after."""

    def __init__(self, width, height):
        self.size = (width, height)
        self.process = None
        self._previous = None

    def __enter__(self):
        import random
        for _ in range(20):
            n = random.randrange(200, 20200)
            if os.path.exists("/tmp/.X%d-lock" % n):
                continue
            self.process = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % self.size,
                                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            env = dict(os.environ, DISPLAY=":%d" % n)
            ok = poll(lambda: self.process.poll() is not None or subprocess.run(
                ["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0, 10)
            if ok and self.process.poll() is None:
                self._previous = os.environ.get("DISPLAY")
                os.environ["DISPLAY"] = ":%d" % n
                return self
            self.process.kill()
            self.process.wait()
        raise AssertionError("no Xvfb of %dx%d could be started" % self.size)

    def __exit__(self, *exc):
        if self._previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self._previous
        self.process.terminate()
        self.process.wait()


def window_geometry(wid):
    """(x, y, width, height) of an X window on the root window, as the X server has it."""
    out = _run("xwininfo", "-id", str(wid))
    values = {}
    for line in out.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            values[k.strip()] = v.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


# --- sound -------------------------------------------------------------------------------------

class Sound:
    """A WAV file as numbers: frame count, loudness and the strongest frequency. Reads 16-bit PCM
    and 32-bit float files, also one the app is still writing (its header then counts no data
    yet: everything after the data chunk's header is taken)."""

    def __init__(self, path):
        import numpy as np
        raw = Path(path).read_bytes()
        if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
            raise ValueError("%s is not a WAVE file" % path)
        pos, fmt, data = 12, None, None
        while pos + 8 <= len(raw):
            tag, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
            body = pos + 8
            if tag == b"fmt ":
                fmt = raw[body:body + size]
            elif tag == b"data":
                end = body + size if 0 < size <= len(raw) - body else len(raw)
                data = raw[body:end]
                break
            pos = body + size + (size & 1)
        if fmt is None or data is None:
            raise ValueError("%s has no fmt or data chunk" % path)
        encoding = int.from_bytes(fmt[0:2], "little")
        if encoding == 0xFFFE and len(fmt) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format
            encoding = int.from_bytes(fmt[24:26], "little")
        self.channels = int.from_bytes(fmt[2:4], "little")
        self.rate = int.from_bytes(fmt[4:8], "little")
        bits = int.from_bytes(fmt[14:16], "little")
        if encoding == 1 and bits == 16:
            samples = np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.float64) / 32768.0
        elif encoding == 3 and bits == 32:
            samples = np.frombuffer(data[:len(data) // 4 * 4], dtype="<f4").astype(np.float64)
        else:
            raise ValueError("%s: unsupported encoding %d with %d bits" % (path, encoding, bits))
        self.frames = samples.size // self.channels
        self.samples = samples[:self.frames * self.channels].reshape(-1, self.channels)

    @property
    def seconds(self):
        return self.frames / self.rate

    def rms(self, start=0.0, end=None):
        """Root mean square over all channels of the part from start to end (seconds)."""
        import numpy as np
        part = self._part(start, end)
        return float(np.sqrt(np.mean(part ** 2))) if part.size else 0.0

    def dominant_frequency(self, start=0.0, end=None):
        """Strongest frequency of the mono mix in Hz, refined between FFT bins."""
        import numpy as np
        mono = self._part(start, end).mean(axis=1)
        if mono.size < 16:
            return 0.0
        spectrum = np.abs(np.fft.rfft(mono * np.hanning(mono.size)))
        spectrum[0] = 0.0
        k = int(np.argmax(spectrum))
        shift = 0.0
        if 0 < k < spectrum.size - 1:
            a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
            denom = a - 2 * b + c
            shift = 0.5 * (a - c) / denom if denom else 0.0
        return (k + shift) * self.rate / mono.size

    def _part(self, start, end):
        first = int(start * self.rate)
        last = self.frames if end is None else int(end * self.rate)
        return self.samples[first:last]


# --- the app ---------------------------------------------------------------------------------

class Harmora:
    """One harmora process in its own scratch HOME. Use as a context manager, or start()/stop()."""

    def __init__(self, name, preferences=None, settings=None, audio_output=None, env=None):
        self.name = name
        self.root = Path(tempfile.mkdtemp(prefix="harmora-e2e-%s-" % name))
        self.home = self.root / "home"
        self.config = self.home / ".config"
        self.data = self.home / ".local" / "share"
        self.cache = self.home / ".cache"
        self.documents = self.home / "Documents"
        self.runtime = self.root / "runtime"
        for d in (self.config / "Harmora", self.data, self.cache, self.documents):
            d.mkdir(parents=True)
        self.runtime.mkdir(mode=0o700)
        self.capture_path = self.root / "captured.wav"
        self.audio_output = audio_output or "capture:%s" % self.capture_path
        self.write_settings(settings or {})
        if preferences is not None:
            self.write_preferences(preferences)
        self.extra_env = env or {}
        self.process = None
        self.app = None
        self.log_path = self.root / "harmora.log"
        self._log = None

    # files

    @property
    def preferences_path(self):
        return self.config / "Harmora" / "preferences.json"

    @property
    def settings_path(self):
        return self.config / "Harmora" / "settings.json"

    def write_settings(self, extra):
        # No test talks to the internet: an empty catalogue address turns the look-ups off.
        settings = {"audioOutput": self.audio_output, "catalogueBaseUrl": ""}
        settings.update(extra)
        self.settings_path.write_text(json.dumps(settings, indent=2))

    def write_preferences(self, values):
        values = dict(values)
        # A finished onboarding has chosen a music folder: the scratch Music folder, unless the
        # test names its own.
        if values.get("onboardingCompleted_harmora") and "folderPaths" not in values:
            music = self.home / "Music"
            music.mkdir(parents=True, exist_ok=True)
            values.update({"folderPaths": [str(music)], "bookmarks": ["harmora-bookmark:1:%s" % music]})
        self.preferences_path.write_text(json.dumps(values, indent=2))

    def read_preferences(self):
        return json.loads(self.preferences_path.read_text())

    def log(self):
        """Everything the app printed so far (stdout and stderr)."""
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def sound(self):
        return Sound(self.capture_path)

    # process

    def start(self, timeout=DEFAULT_TIMEOUT * 2, args=()):
        """Starts harmora with `args` (files to open) in the scratch HOME."""
        binary = harmora_binary()
        if not binary.exists():
            raise AssertionError("%s is not built (run scripts/build)" % binary)
        env = self.environment()
        for attempt in range(2):
            self._log = open(self.log_path, "wb")
            self.process = subprocess.Popen([str(binary), *args], env=env, stdout=self._log, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, cwd=str(self.home))
            found = poll(lambda: "ended" if self.process.poll() is not None else self._find_app(), timeout)
            # A loaded X server now and then refuses a client: that start is tried once more.
            if found == "ended" and attempt == 0 and "could not connect to display" in self.log():
                self._log.close()
                continue
            break
        self.app = None if found == "ended" else found
        if found == "ended":
            self._fail("harmora ended at start with status %s" % self.process.returncode, tree=False)
        if self.app is None:
            self._fail("harmora did not appear on the accessibility bus within %.0f s" % timeout, tree=False)
        return self

    def environment(self):
        """The environment harmora runs in: this scratch HOME, the accessibility bus on."""
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_DOCUMENTS_DIR": str(self.documents),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "SDL_AUDIODRIVER": "dummy",
        })
        env.update(self.extra_env)
        return env

    def _find_app(self):
        if self.process.poll() is not None:
            raise AssertionError("harmora ended early with status %s\n--- its output ---\n%s"
                                 % (self.process.returncode, self.log()))
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status, or an AssertionError when the process is still running."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._fail("harmora still running %.0f s after being asked to close" % timeout, tree=False)

    def close_window(self):
        """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
        from Xlib import X, display, protocol
        wid = self.window_id()
        d = display.Display()
        try:
            window = d.create_resource_object("window", wid)
            protocols = d.intern_atom("WM_PROTOCOLS")
            delete = d.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            # A round trip, not a flush: a connection closed right after a flush lost the event
            # about one time in three.
            d.sync()
        finally:
            d.close()

    def window_id(self, timeout=DEFAULT_TIMEOUT):
        def probe():
            out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                                  "--name", "."], capture_output=True, text=True).stdout.split()
            return int(out[0]) if out else None
        wid = poll(probe, timeout)
        if wid is None:
            self._fail("no visible X window of harmora")
        return wid

    def stop(self):
        """Closes the window when the app is still up; kills it when that does not end it."""
        if self.process is None:
            return
        try:
            if self.running():
                try:
                    self.close_window()
                    self.process.wait(DEFAULT_TIMEOUT)
                except Exception:
                    pass
            if self.running():
                self.process.send_signal(signal.SIGTERM)
                try:
                    self.process.wait(3)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        finally:
            if self._log:
                self._log.close()
                self._log = None

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # finding

    def find(self, role=None, name=None, timeout=DEFAULT_TIMEOUT, showing=True):
        """The first node with this role (AT-SPI role name, e.g. "push button") and name (its
        accessible name or text; a string, or a predicate on it). Polls until it appears."""
        found = poll(lambda: self._search(role, name, showing, first=True), timeout)
        if not found:
            self._fail("no %s named %r within %.1f s" % (role or "node", name, timeout))
        return found[0]

    def find_all(self, role=None, name=None, showing=True):
        """Every matching node right now (no waiting)."""
        return self._search(role, name, showing, first=False)

    def absent(self, role=None, name=None, timeout=DEFAULT_TIMEOUT):
        """Waits until no showing node matches; fails with the tree when one stays."""
        if poll(lambda: not self._search(role, name, True, first=True), timeout) is None:
            self._fail("a %s named %r is still shown after %.1f s" % (role or "node", name, timeout))

    def window(self, timeout=DEFAULT_TIMEOUT):
        return self.find("frame", timeout=timeout)

    def _search(self, role, name, showing, first):
        if not self.running():
            raise AssertionError("harmora is not running (status %s)\n--- its output ---\n%s"
                                 % (self.process.returncode, self.log()))
        # The library caches names and children; the app's tree changes without it noticing.
        self.app.clear_cache()
        hits = []
        for node, _ in walk(self.app):
            if _matches(node, role, name) and (not showing or "showing" in states(node)):
                hits.append(node)
                if first:
                    break
        return hits

    def tree(self):
        try:
            return dump_tree(self.app) if self.app is not None else "(no tree: not on the bus)"
        except Exception as e:
            return "(tree unavailable: %s)" % e

    def _fail(self, message, tree=True):
        parts = [message]
        if tree:
            parts += ["--- accessibility tree ---", self.tree()]
        parts += ["--- harmora output ---", self.log() or "(nothing)"]
        raise AssertionError("\n".join(parts))

    # acting

    def click(self, node, button=1):
        if "showing" not in states(node):
            self._fail("cannot click %s %r: it is not shown" % (role_name(node), node.name))
        x, y, w, h = extents(node)
        if w <= 0 or h <= 0:
            self._fail("cannot click %s %r: it has no area %s" % (role_name(node), node.name, (x, y, w, h)))
        click_at(x + w // 2, y + h // 2, button)

    def type_into(self, node, text):
        """Clicks the field, waits for it to take the keyboard, then types."""
        self.click(node)
        if poll(lambda: "focused" in states(node)) is None:
            self._fail("%s %r did not take the keyboard focus" % (role_name(node), node.name))
        type_text(text)

    def screenshot(self, label):
        """The whole screen as PNG, in the screenshots folder, for a person to look at."""
        folder = screenshot_dir() / self.name
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / ("%s.png" % label)
        _run("import", "-window", "root", str(path), timeout=60)
        return path


class HarmoraTestCase(unittest.TestCase):
    """Starts apps through launch(); stops them after each test and prints their output, which
    CTest shows when the test fails."""

    def setUp(self):
        self._apps = []

    def launch(self, name=None, **kwargs):
        app = Harmora(name or self.id().rsplit(".", 1)[-1], **kwargs)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        return app.start()

    def _finish(self, app):
        app.stop()
        output = app.log()
        if output:
            sys.stderr.write("--- harmora output (%s) ---\n%s\n" % (app.name, output))
        app.cleanup()
