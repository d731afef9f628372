"""The Debian package of this build: installed into the machine with apt, used from outside the
source tree as a listener would, upgraded, and removed without a trace.

Needs root (CI runs on a throw-away machine); skipped otherwise. The package is built from the
tree the test suite built (HARMORA_BUILD_DIR) by packaging/build-deb, with versions below the
project's own (VERSION~test1, then ~test2 for the upgrade), so a real release always replaces
one an interrupted run left behind. Runs under tests/e2e/run-e2e for its X server and buses.
"""

import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave
from pathlib import Path

from harmora_e2e import Harmora, Sound

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("HARMORA_BUILD_DIR", REPO / "build"))
TEST_MARK = "~test"


def project_version():
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
            return line.split("=", 1)[1]
    raise AssertionError("%s is not a configured build tree" % BUILD)


def installed_version():
    """The installed harmora's version, or None."""
    r = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", "harmora"],
                       capture_output=True, text=True)
    status, _, version = r.stdout.partition(" ")
    return version if r.returncode == 0 and status == "installed" else None


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    r = subprocess.run(["apt-get", "-y", "-o", "DPkg::Lock::Timeout=120", *args], env=env,
                       capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        raise AssertionError("apt-get %s failed:\n%s%s" % (" ".join(args), r.stdout, r.stderr))


def write_sine(path, frequency, seconds=3.0, rate=44100):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * frequency * i / rate)))
                               for i in range(int(seconds * rate))))


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "the package test installs into the machine and needs root (CI runs it as root)")
@unittest.skipUnless(shutil.which("apt-get") and shutil.which("dpkg-deb"), "needs apt-get and dpkg-deb")
class DebianPackage(unittest.TestCase):
    def setUp(self):
        present = installed_version()
        if present and TEST_MARK not in present:
            self.skipTest("harmora %s is installed on this machine; the package test would replace it "
                          "(remove it with apt-get remove harmora to run this test)" % present)
        self.version = project_version()
        self.work = Path(tempfile.mkdtemp(prefix="harmora-package-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # Whatever happens, the machine is left without the package.
        self.addCleanup(lambda: installed_version() and apt_get("purge", "harmora"))
        # Nothing of the source or build tree: the programs run from the installed copy alone.
        self.outside = self.work / "elsewhere"
        self.outside.mkdir()
        self.env = {"PATH": "/usr/bin:/bin", "HOME": str(self.outside), "LANG": "C.UTF-8"}

    def build_deb(self, version):
        r = subprocess.run([str(REPO / "packaging" / "build-deb"), str(BUILD), str(self.work / version), version],
                           env=dict(os.environ, HARMORA_DEB_COMPRESSION="gzip"),
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        return Path(r.stdout.strip())

    def with_version(self, deb, version):
        """The same package under another version (for an upgrade), without building it again."""
        tree = self.work / ("tree-" + version)
        subprocess.run(["dpkg-deb", "--raw-extract", str(deb), str(tree)], check=True)
        control = tree / "DEBIAN" / "control"
        control.write_text(re.sub(r"(?m)^Version: .*$", "Version: " + version, control.read_text()))
        out = self.work / deb.name.replace(deb.name.split("_")[1], version)
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(tree), str(out)],
                       check=True, capture_output=True)
        return out

    def run_installed(self, *args, timeout=120):
        return subprocess.run(list(args), cwd=self.outside, env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def test_installs_runs_upgrades_and_removes_cleanly(self):
        first = self.version + TEST_MARK + "1"
        deb = self.build_deb(first)
        apt_get("install", "--no-install-recommends", str(deb))
        self.assertEqual(installed_version(), first)

        with self.subTest("--version and --help, without a display"):
            for program in ("harmora", "harmora-render", "harmora-scan"):
                self.assertEqual(shutil.which(program, path=self.env["PATH"]), "/usr/bin/" + program)
                r = self.run_installed(program, "--version")
                self.assertEqual((r.returncode, r.stdout), (0, "%s %s\n" % (program, self.version)), r.stderr)
                r = self.run_installed(program, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout, "(?i)^usage: %s " % program)

        with self.subTest("the installed AppStream data is valid"):
            r = self.run_installed("appstreamcli", "validate", "--no-net",
                                   "/usr/share/metainfo/org.harmora.Harmora.metainfo.xml")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        with self.subTest("harmora-render retunes a sine to 432 Hz"):
            write_sine(self.outside / "a440.wav", 440.0)
            r = self.run_installed("harmora-render", "--frequency", "432", "a440.wav", "a432.wav")
            self.assertEqual(r.returncode, 0, r.stderr)
            sound = Sound(self.outside / "a432.wav")
            self.assertAlmostEqual(sound.seconds, 3.0, delta=0.05)
            measured = sound.dominant_frequency(0.5, 2.5)
            self.assertLess(abs(1200 * math.log2(measured / 432.0)), 3.0, "measured %.2f Hz" % measured)

        with self.subTest("harmora-scan lists a folder"):
            music = self.outside / "Music"
            (music / "album").mkdir(parents=True)
            for name in ("one.wav", "album/two.wav"):
                write_sine(music / name, 330.0, seconds=0.5)
            r = self.run_installed("harmora-scan", "--list", "Music")
            self.assertEqual(r.returncode, 0, r.stderr)
            listed = sorted(line.split("\t")[0] for line in r.stdout.splitlines() if line.count("\t") == 5)
            self.assertEqual(listed, [str(music / "album" / "two.wav"), str(music / "one.wav")], r.stdout)

        with self.subTest("harmora shows its first screen and quits"):
            self.check_window()

        # An upgrade over the installed package.
        second = self.version + TEST_MARK + "2"
        apt_get("install", "--no-install-recommends", str(self.with_version(deb, second)))
        self.assertEqual(installed_version(), second)
        self.assertEqual(self.run_installed("harmora", "--version").stdout, "harmora %s\n" % self.version)

        files = subprocess.run(["dpkg", "-L", "harmora"], check=True, capture_output=True, text=True).stdout.split()
        self.assertIn("/usr/bin/harmora", files)
        apt_get("remove", "harmora")
        self.assertIsNone(installed_version())
        left = [f for f in files if f != "/." and os.path.lexists(f)
                and not (os.path.isdir(f) and self.owned_by_others(f))]
        self.assertEqual(left, [], "left behind by apt-get remove")

    def check_window(self):
        os.environ["HARMORA_BIN"] = "/usr/bin/harmora"
        app = Harmora("package", audio_output="null", env={"HARMORA_AUDIO_OUTPUT": "null"})
        try:
            app.start()
            app.find("label", "Welcome to Harmora")
            self.check_loaded_libraries(app.process.pid)
            app.close_window()
            self.assertEqual(app.wait_exit(), 0, app.log())
        finally:
            app.stop()
            app.cleanup()

    def check_loaded_libraries(self, pid):
        """Every library the running player mapped, also those Qt opened by name (QML modules,
        plugins), comes from the package or from a package it depends on, directly or not."""
        maps = Path("/proc/%d/maps" % pid).read_text().splitlines()
        libraries = sorted({line.split(None, 5)[5] for line in maps
                            if len(line.split(None, 5)) == 6 and ".so" in line.split(None, 5)[5]})
        inside = [f for f in libraries if f.startswith((str(REPO), str(BUILD)))]
        self.assertEqual(inside, [], "libraries loaded from the source or build tree")
        # dpkg knows some files by their name before /usr was merged (/lib/..., not /usr/lib/...).
        merged = {f: "/" + f[len("/usr/"):] for f in libraries if f.startswith(("/usr/lib/", "/usr/lib64/"))}
        owners = {}
        r = subprocess.run(["dpkg", "-S", *libraries, *merged.values()], capture_output=True, text=True)
        for line in r.stdout.splitlines():
            packages, _, path = line.partition(": ")
            owners.setdefault(path, set()).update(p.split(":")[0] for p in packages.split(", "))
        for f, old in merged.items():
            owners.setdefault(f, set()).update(owners.get(old, set()))
        closure = self.dependency_closure()
        unowned = [f for f in libraries if not owners.get(f)]
        self.assertEqual(unowned, [], "loaded libraries no package holds")
        outside = ["%s (%s)" % (f, ", ".join(sorted(owners[f]))) for f in libraries if not owners[f] & closure]
        self.assertEqual(outside, [], "loaded from packages harmora does not depend on")

    @staticmethod
    def dependency_closure():
        out = subprocess.run(["apt-cache", "depends", "--recurse", "--installed", "--no-recommends",
                              "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                              "--no-enhances", "harmora"], check=True, capture_output=True, text=True).stdout
        return {line.split(":")[0] for line in out.splitlines() if line and not line[0].isspace()}

    @staticmethod
    def owned_by_others(path):
        return subprocess.run(["dpkg", "-S", path], capture_output=True).returncode == 0


if __name__ == "__main__":
    unittest.main(verbosity=2)
