"""The harness's ear: WAV files read back as frames, loudness and pitch. Files made by ffmpeg, so
the reader is checked against another writer."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harmora_e2e import Sound


def sine(path, frequency, seconds, codec, channels=1, rate=44100):
    """A sine at amplitude 0.5, left channel; further channels at half the amplitude of the one before."""
    waves = "|".join("%s*sin(2*PI*%s*t)" % (0.5 / 2 ** c, frequency) for c in range(channels))
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=%s:s=%d:d=%s" % (waves, rate, seconds), "-c:a", codec, str(path)], check=True)
    return path


class SoundReader(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="harmora-sound-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_float_and_16_bit_files_give_length_loudness_and_pitch(self):
        for codec in ("pcm_f32le", "pcm_s16le"):
            with self.subTest(codec=codec):
                sound = Sound(sine(self.dir / (codec + ".wav"), 440, 1.5, codec, channels=2))
                self.assertEqual(sound.channels, 2)
                self.assertEqual(sound.rate, 44100)
                self.assertEqual(sound.frames, 66150)
                self.assertAlmostEqual(sound.seconds, 1.5)
                # Mean power of 0.5 and 0.25 sines over both channels.
                self.assertAlmostEqual(sound.rms(), ((0.5 ** 2 + 0.25 ** 2) / 4) ** 0.5, delta=0.002)
                self.assertAlmostEqual(sound.dominant_frequency(0.1, 1.4), 440.0, delta=0.5)

    def test_pitch_of_a_part(self):
        low = sine(self.dir / "low.wav", 220, 1, "pcm_f32le")
        high = sine(self.dir / "high.wav", 1000, 1, "pcm_f32le")
        joined = self.dir / "joined.wav"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(low), "-i", str(high), "-filter_complex",
                        "concat=n=2:v=0:a=1", "-c:a", "pcm_f32le", str(joined)], check=True)
        sound = Sound(joined)
        self.assertAlmostEqual(sound.dominant_frequency(0.1, 0.9), 220.0, delta=0.5)
        self.assertAlmostEqual(sound.dominant_frequency(1.1, 1.9), 1000.0, delta=0.5)
        self.assertEqual(sound.rms(2.0), 0.0)

    def test_a_file_still_being_written_is_read_to_its_end(self):
        # While recording, the capture output's header still counts no data.
        path = sine(self.dir / "open.wav", 440, 1, "pcm_s16le")
        raw = bytearray(path.read_bytes())
        data = raw.index(b"data")
        raw[data + 4:data + 8] = (0).to_bytes(4, "little")
        path.write_bytes(bytes(raw))
        self.assertEqual(Sound(path).frames, 44100)

    def test_a_file_that_is_not_wave_is_refused(self):
        path = self.dir / "not.wav"
        path.write_bytes(b"ID3" + bytes(100))
        with self.assertRaises(ValueError):
            Sound(path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
