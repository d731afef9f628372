"""The settings panel as a person uses it: the list-view and dark-mode switches, and a one-minute
sleep timer started from its dialog and cancelled from the panel."""

import re
import struct
import unittest
import zlib

from harmora_e2e import ONBOARDING_FINISHED, HarmoraTestCase, extents, key, poll, settled


def png_pixel(path, x, y):
    """The (r, g, b) of one pixel of an 8-bit, non-interlaced RGB or RGBA PNG."""
    data = path.read_bytes()
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "unexpected PNG format %d/%d" % (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
    return tuple(previous[x * channels:x * channels + 3])


class SettingsPanel(HarmoraTestCase):
    def open_panel(self, app):
        app.click(app.find("push button", "Settings"))
        return app.find(None, "Dark Mode")

    def test_list_view_is_stored_and_dark_mode_off_turns_the_window_light(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        window = app.window()
        x, y, w, h = extents(window)
        # a point of the window's body, away from the bars and from the panel on the right
        probe = (x + w // 4, y + h // 2)
        dark = png_pixel(app.screenshot("dark"), *probe)
        self.assertLess(max(dark), 80, "the first start is dark: %r" % (dark,))

        self.open_panel(app)
        app.click(settled(app.find(None, "List View")))
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("isListView") is True),
                             "isListView stored: %r" % app.read_preferences().get("isListView"))
        app.click(settled(app.find(None, "Dark Mode")))
        self.assertIsNotNone(poll(lambda: app.read_preferences().get("isDarkmode") is False))
        app.screenshot("drawer-light")
        key("Escape")
        app.absent(None, "Dark Mode")
        light = poll(lambda: (lambda p: p if min(p) > 180 else None)(png_pixel(app.screenshot("light"), *probe)))
        self.assertIsNotNone(light, "the window stayed dark after Dark Mode was switched off")

    def test_a_one_minute_sleep_timer_counts_down_and_cancels_from_the_panel(self):
        app = self.launch(preferences=ONBOARDING_FINISHED)
        self.open_panel(app)
        app.screenshot("drawer")
        app.click(settled(app.find("list item", "Timer")))
        app.find("label", "Set timer")
        app.type_into(app.find(None, "Minutes"), "1")
        app.screenshot("timer-dialog")
        app.click(app.find("push button", "Start"))
        app.absent("label", "Set timer")
        app.find("label", "1:00")
        app.find("label", "0:59", timeout=5)
        app.screenshot("timer-running")
        app.click(app.find("push button", "Cancel timer"))
        app.absent(None, "Cancel timer")
        # stopped: no time left shows up again
        time_left = lambda: app.find_all("label", lambda n: bool(re.fullmatch(r"\d+:\d\d", n or "")))
        self.assertIsNone(poll(time_left, timeout=2.5), "the countdown went on after cancelling")


if __name__ == "__main__":
    unittest.main(verbosity=2)
