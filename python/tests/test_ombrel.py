# SPDX-License-Identifier: MIT
# The Python binding against the tool: the frames of `ombrel render`, byte
# for byte, from the start, after a seek and as floats; what `ombrel info`
# reads; the refusals with the library's reasons; the wheel in a venv.
#
# Environment: OMBREL_TOOL, the ombrel tool (default build/ombrel);
# OMBREL_WHEEL, the wheel for the venv test (skipped without it).
import dataclasses
import io
import json
import math
import os
import pathlib
import re
import struct
import subprocess
import sys
import textwrap
import threading

import numpy
import pytest

import ombrel

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.dtm"
PACKED = ROOT / "examples" / "demo-packed.dtm"
CLASSIC = ROOT / "examples" / "demo-classic.dtm"


@pytest.fixture(scope="session")
def tool():
    path = pathlib.Path(os.environ.get("OMBREL_TOOL") or ROOT / "build" / "ombrel")
    if not os.access(path, os.X_OK):
        pytest.skip(f"no ombrel tool at {path}")
    return path


def wav_data(path):
    """The format tag and the data chunk of a WAV file."""
    raw = pathlib.Path(path).read_bytes()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE"
    at, fmt = 12, None
    while at + 8 <= len(raw):
        chunk, size = raw[at:at + 4], struct.unpack_from("<I", raw, at + 4)[0]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<H", raw, at + 8)[0]
        if chunk == b"data":
            return fmt, raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise AssertionError(f"{path}: no data chunk")


@pytest.fixture(scope="session")
def render_with_tool(tool, tmp_path_factory):
    folder = tmp_path_factory.mktemp("tool")

    def render(path, *args):
        out = folder / f"out{len(list(folder.iterdir()))}.wav"
        subprocess.run([tool, "render", path, "-o", out, *args], check=True, capture_output=True)
        return wav_data(out)

    return render


@pytest.fixture(scope="session")
def tool_info(tool):
    def info(*paths):
        run = subprocess.run([tool, "info", "--json", *paths], capture_output=True, text=True)
        return json.loads(run.stdout)

    return info


@pytest.mark.parametrize("path, args, settings", [
    (DEMO, [], {}),
    (PACKED, ["--rate", "48000"], {"rate": 48000}),
    (CLASSIC, ["--rate", "22050", "--repeat", "1"], {"rate": 22050, "repeats": 1}),
])
def test_blocks_are_the_frames_of_ombrel_render(render_with_tool, path, args, settings):
    fmt, expected = render_with_tool(path, *args)
    with ombrel.open(path, **settings) as song:
        blocks = list(song)
        assert song.ended
    assert all(block.dtype == numpy.int16 and block.shape[1] == 2 for block in blocks)
    assert all(len(block) == ombrel.Song.BLOCK_FRAMES for block in blocks[:-1])
    assert fmt == 1 and b"".join(block.tobytes() for block in blocks) == expected


def test_a_seek_gives_the_frames_of_a_start(render_with_tool):
    _, expected = render_with_tool(DEMO, "--rate", "48000", "--start", "1500ms")
    with ombrel.open(DEMO, rate=48000) as song:
        song.render(10000)
        song.seek(1500)
        assert song.position.time_ms == 1500 and song.position.frames == 0
        got = song.render(len(expected) // 4 + 100)
        assert len(got) == len(expected) // 4 and got.tobytes() == expected
        assert len(song.render(100)) == 0
        song.seek(song.length_ms + 1000)
        assert song.ended and song.render(100).shape == (0, 2)


def test_float32_is_the_tools_float_wav_and_the_16_bit_value_over_32768(render_with_tool):
    fmt, expected = render_with_tool(PACKED, "--float")
    with ombrel.open(PACKED) as song:
        floats = numpy.concatenate(list(song.blocks(10000, dtype="float32")))
    with ombrel.open(PACKED) as song:
        ints = numpy.concatenate(list(song.blocks(10000, dtype=numpy.int16)))
    assert floats.dtype == numpy.float32 and floats.shape == ints.shape
    assert fmt == 0xFFFE and floats.tobytes() == expected  # the extensible format chunk
    assert numpy.array_equal(floats, ints.astype(numpy.float32) / 32768)


def test_info_and_instruments_are_what_ombrel_info_reads(tool_info):
    [expected] = tool_info(PACKED)
    with ombrel.open(PACKED) as song:
        info = song.info
        for field in ("title", "tracks", "positions", "restart_position", "patterns", "speed", "tempo",
                      "panoramic", "packed"):
            assert getattr(info, field) == expected[field], field
        assert info.instruments == expected["instrument_count"] == len(song.instruments)
        assert info.cell_format is ombrel.CellFormat.CELLS_2_04 and expected["cell_format"] == "2.04"
        assert abs(song.length_ms - expected["length_ms"]) < 1
        for instrument, want in zip(song.instruments, expected["instruments"]):
            loop = want["loop"] or {"start": instrument.loop_start, "length": 0}
            assert (instrument.name, instrument.length_bytes, instrument.bits, bool(instrument.stereo),
                    instrument.volume, instrument.finetune, instrument.sample_rate,
                    instrument.loop_start, instrument.loop_length) == \
                   (want["name"], want["length"], want["bits"], want["stereo"], want["volume"],
                    want["finetune"], want["sample_rate"], loop["start"], loop["length"])


def test_every_kind_of_source_opens_the_same_song():
    data = PACKED.read_bytes()
    sources = [str(PACKED), PACKED, data, bytearray(data), memoryview(data), io.BytesIO(data)]
    with ombrel.open(PACKED) as song:
        first = song.render(4096)
        info = song.info
    for source in sources:
        with ombrel.open(source) as song:
            assert song.info == info and numpy.array_equal(song.render(4096), first), type(source)


def test_probe_tells_what_a_file_holds_from_its_first_bytes():
    data = PACKED.read_bytes()
    assert ombrel.probe(DEMO) is ombrel.probe(DEMO.read_bytes()[:ombrel.PROBE_BYTES]) is ombrel.Content.MODULE
    assert ombrel.probe(io.BytesIO(data)) is ombrel.probe(str(PACKED)) is ombrel.Content.PACKED
    assert ombrel.probe(b"") is ombrel.probe(b"hello, not a module") is ombrel.Content.NONE


@pytest.mark.parametrize("name, content, error", [
    ("empty.dtm", b"", ombrel.FormatError),
    ("text.dtm", b"hello, not a module", ombrel.FormatError),
    ("cut-packed.dtm", PACKED.read_bytes()[:300], ombrel.FormatError),
    ("missing.dtm", None, ombrel.ReadError),
    ("folder.dtm", "folder", ombrel.ReadError),
])
def test_a_bad_file_is_refused_with_the_reason_ombrel_info_gives(tmp_path, tool_info, name, content, error):
    path = tmp_path / name
    if isinstance(content, bytes):
        path.write_bytes(content)
    elif content == "folder":
        path.mkdir()
    with pytest.raises(error) as refused:
        ombrel.open(path)
    assert isinstance(refused.value, ombrel.Error) and refused.value.status < 0
    assert str(refused.value) == refused.value.reason != ""
    # The tool takes a folder for a place to look for modules: it has no
    # reason to give for one.
    if content != "folder":
        [expected] = tool_info(path)
        assert refused.value.reason == expected["error"]
    if error is ombrel.ReadError:
        assert isinstance(refused.value, OSError)
    else:
        with pytest.raises(error) as from_memory:
            ombrel.open(content)
        assert from_memory.value.reason == refused.value.reason


@pytest.mark.parametrize("call, error, reason", [
    (lambda: ombrel.open(DEMO, rate=7999), ombrel.ArgumentError, "7999"),
    (lambda: ombrel.open(DEMO, rate=2 ** 40), ombrel.ArgumentError, "rate"),
    (lambda: ombrel.open(DEMO, repeats=-2), ombrel.ArgumentError, "-2"),
    (lambda: ombrel.open(DEMO, max_module_bytes=1000), ombrel.TooLargeError, ""),
    (lambda: ombrel.open(str(DEMO) + "\0x"), ValueError, "null"),
    (lambda: ombrel.open(DEMO).seek(-1), ombrel.ArgumentError, "-1"),
    (lambda: ombrel.open(DEMO).seek(math.nan), ombrel.ArgumentError, "nan"),
    (lambda: ombrel.open(DEMO).render(-1), ValueError, "negative"),
    (lambda: ombrel.open(DEMO).render(10, dtype="int8"), ValueError, "int8"),
])
def test_values_out_of_range_are_refused(call, error, reason):
    with pytest.raises(error, match=re.escape(reason)):
        call()
    assert issubclass(ombrel.ArgumentError, ValueError)


def test_repeats_and_the_length():
    with ombrel.open(DEMO) as once, ombrel.open(DEMO, repeats=1) as twice:
        assert twice.repeats == 1 and twice.length_ms > once.length_ms
        once.repeats = ombrel.REPEAT_FOREVER
        assert once.length_ms == math.inf and once.repeats == ombrel.REPEAT_FOREVER
        once.repeats = 1
        assert once.length_ms == twice.length_ms
        with pytest.raises(ombrel.ArgumentError):
            once.repeats = -2
        assert once.repeats == 1


def test_settings_by_key():
    with ombrel.open(DEMO, rate=22050) as song:
        assert song.get(ombrel.Key.RATE) == 22050 and song.get(ombrel.Key.REPEATS) == 0
        length = song.length_ms
        song.set(ombrel.Key.REPEATS, 2)
        assert song.repeats == song.get(ombrel.Key.REPEATS) == 2 and song.length_ms > 2 * length
        for key, value in ((ombrel.Key.RATE, 44100), (ombrel.Key.REPEATS, -2), (ombrel.Key.REPEATS, 2 ** 70),
                           (999, 0)):
            with pytest.raises(ombrel.ArgumentError):
                song.set(key, value)
        with pytest.raises(ombrel.ArgumentError):
            song.get(999)
        assert song.get(ombrel.Key.RATE) == 22050 and song.repeats == 2


@pytest.mark.parametrize("path", [DEMO, CLASSIC])
def test_the_song_as_written_is_what_ombrel_info_reads(tool_info, path):
    [expected] = tool_info("--patterns", path)
    with ombrel.open(path) as song:
        assert list(song.order) == expected["written"]["order"]
        for pattern in expected["written"]["patterns"]:
            rows = song.pattern(pattern["pattern"])
            assert len(rows) == len(pattern["rows"])
            for row, cells in zip(rows, pattern["rows"]):
                # Classic cells have no volume column (-1).
                assert [{"note": ombrel.note_name(c.note) if c.note else None, "period": c.period or None,
                         "instrument": c.instrument or None, "effect": c.effect, "param": c.param,
                         **({} if c.volume < 0 else {"volume": c.volume or None})} for c in row] == cells
        end = song.end
        assert expected["end"]["kind"] == "past_last_position"
        assert (end.kind, end.position, end.row) == \
            (ombrel.EndKind.END_PAST_LAST, expected["end"]["position"], expected["end"]["row"])
        # The tool gives whole milliseconds.
        assert int(end.end_ms) == expected["end"]["end_ms"] and end.end_ms == song.length_ms
        assert end.first_ms == -1 and expected["end"]["first_ms"] is None


def test_cells_and_rows_in_the_trackers_notation():
    with ombrel.open(DEMO) as song, ombrel.open(CLASSIC) as classic:
        first = song.pattern(0)[0]
        assert ombrel.cell_text(first[0]) == "C-4 01 28 F82" and ombrel.cell_text(first[1]) == "... .. .. ..."
        assert song.row_text(0, 0).startswith("C-4 01 28 F82|... .. .. ...|")
        assert song.row_text(0, 0).count("|") == song.info.tracks - 1
        assert classic.row_text(0, 0).split("|")[1] == "... .. ..."
        assert ombrel.note_name(49) == "C-4" and ombrel.note_name(0) == "..."
        assert song.pattern(255) == ()
        for call in (lambda: ombrel.note_name(ombrel.HIGHEST_NOTE + 1), lambda: song.pattern(256),
                     lambda: song.row_text(0, 10 ** 6),
                     lambda: ombrel.cell_text(dataclasses.replace(first[0], effect=16))):
            with pytest.raises(ombrel.ArgumentError):
                call()


def test_what_the_tracks_play_and_the_timing():
    with ombrel.open(DEMO) as song:
        song.set(ombrel.Key.LEVELS, 1)
        song.mute(1)
        song.render(8 * 576)
        tracks = song.tracks
        assert len(tracks) == song.info.tracks
        assert tracks[0].note == 49 and tracks[0].instrument == 1 and tracks[0].sounding
        assert 0 < tracks[0].level_left <= 1 and 0 < tracks[0].level_right <= 1
        assert [(t.muted, t.heard) for t in tracks[:3]] == [(0, 1), (1, 0), (0, 1)]
        assert all(t.level_left == t.level_right == 0 for t in tracks if not t.sounding)
        assert song.timing == (song.info.speed, 130)


@pytest.mark.parametrize("args, controls", [
    (["--mute", "2,3"], [("mute", 1), ("mute", 2)]),
    # A solo wins over a mute.
    (["--solo", "1,4", "--mute", "1,2"], [("solo", 0), ("solo", 3), ("mute", 0), ("mute", 1)]),
    (["--stereo-separation", "40", "--gain", "-4.5"], [(ombrel.Key.SEPARATION, 40), (ombrel.Key.GAIN, -9)]),
])
def test_the_listeners_controls_give_the_frames_of_ombrel_render(render_with_tool, args, controls):
    _, plain = render_with_tool(DEMO)
    _, expected = render_with_tool(DEMO, *args)
    assert expected != plain
    with ombrel.open(DEMO) as song:
        for control, value in controls:
            if isinstance(control, str):
                getattr(song, control)(value)
            else:
                song.set(control, value)
        assert b"".join(block.tobytes() for block in song) == expected


def test_a_track_outside_the_song_is_refused_and_nothing_changes(render_with_tool):
    _, expected = render_with_tool(DEMO)
    with ombrel.open(DEMO) as song:
        for track in (-1, song.info.tracks, 2 ** 40):
            reason = re.escape(f"track {track}: the song's tracks are 0 to {song.info.tracks - 1}")
            for control in (song.mute, song.solo):
                with pytest.raises(ombrel.ArgumentError, match=reason):
                    control(track)
        song.mute(0)
        song.mute(0, False)
        assert b"".join(block.tobytes() for block in song) == expected


def test_a_jump_is_the_seek_to_where_the_song_first_reaches_the_position():
    with ombrel.open(DEMO, repeats=1) as jumped, ombrel.open(DEMO, repeats=1) as sought:
        ms = jumped.position_time(3)
        assert jumped.position_time(0) == 0 and 0 < ms < jumped.length_ms / 2
        assert jumped.position_time(3, 4) > ms
        jumped.render(5000)
        jumped.jump(3)
        sought.seek(ms)
        assert jumped.render(20000).tobytes() == sought.render(20000).tobytes()
        assert jumped.position.order == 3 and jumped.position.repeat == 0
        for call in (lambda: jumped.jump(jumped.info.positions), lambda: jumped.jump(0, 10 ** 6),
                     lambda: jumped.position_time(-1), lambda: jumped.position_time(2 ** 40, 0)):
            with pytest.raises(ombrel.ArgumentError, match="the song has no position"):
                call()
        # The refusals left the song where it was.
        assert jumped.render(20000).tobytes() == sought.render(20000).tobytes()
    assert issubclass(ombrel.NotReachedError, ombrel.Error)


def test_the_statuses_of_a_seek_too_far_and_a_position_never_reached():
    assert (ombrel.Status.ERROR_TOO_FAR, ombrel.Status.ERROR_NOT_REACHED) == (-7, -8)
    with ombrel.open(DEMO, repeats=-1) as song:
        song.render(1000)
        before = song.position
        with pytest.raises(ombrel.TooFarError) as refused:
            song.seek(24 * 3600 * 1000 + 1)
        assert refused.value.status is ombrel.Status.ERROR_TOO_FAR and "24 hours" in refused.value.reason
        assert song.position == before


def test_a_closed_song_refuses_everything_but_close():
    with ombrel.open(DEMO) as song:
        assert "Dusk over the Falcon" in repr(song)
    assert song.closed and "closed" in repr(song)
    song.close()
    for use in (lambda: song.render(10), lambda: song.seek(0), lambda: song.length_ms, lambda: song.position,
                lambda: song.mute(0), lambda: song.jump(0)):
        with pytest.raises(ValueError, match="closed"):
            use()


def test_without_numpy_render_gives_the_same_bytes(monkeypatch):
    with ombrel.open(DEMO) as song:
        song.seek(3000)
        ints, floats = song.render(5000), song.render(5000, "float32")
    monkeypatch.setattr(ombrel, "_numpy", None)
    with ombrel.open(DEMO) as song:
        song.seek(3000)
        assert song.render(5000) == ints.tobytes()
        assert song.render(5000, "float32") == floats.tobytes()
        song.seek(song.length_ms)
        assert song.render(5000) == b""


def test_threads_share_a_song_and_render_songs_side_by_side():
    with ombrel.open(CLASSIC, rate=8000) as song:
        expected = b"".join(block.tobytes() for block in song)
    results = []

    def play_own():
        with ombrel.open(CLASSIC, rate=8000) as own:
            results.append(b"".join(block.tobytes() for block in own.blocks(777)))

    shared = ombrel.open(CLASSIC, rate=8000)
    frames = []

    def play_shared():
        frames.append(sum(len(block) for block in shared.blocks(333)))

    threads = [threading.Thread(target=play_own) for _ in range(3)]
    threads += [threading.Thread(target=play_shared) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    shared.close()
    assert results == [expected] * 3
    assert sum(frames) == len(expected) // 4


def test_the_binding_has_every_function_of_the_header():
    header = (ROOT / "include" / "ombrel" / "ombrel.h").read_text()
    functions = re.findall(r"^OMBREL_API\b[^;(]*?\b(ombrel_\w+)\s*\(", header, re.M)
    assert "ombrel_open_file" in functions and "ombrel_set_repeats" in functions
    missing = [name for name in functions if not hasattr(ombrel._ombrel.lib, name)]
    assert not missing
    assert ombrel.version == re.search(r'#define OMBREL_VERSION_STRING "([^"]+)"', header).group(1)


@pytest.mark.parametrize("readme", [ROOT / "python" / "README.md", ROOT / "README.md"])
def test_the_readme_examples_run(readme, capsys):
    [example] = re.findall(r"```python\n(.*?)```", readme.read_text(), re.S)
    exec(compile(textwrap.dedent(example).replace('"song.dtm"', repr(str(DEMO))), str(readme), "exec"), {})
    assert "Dusk over the Falcon" in capsys.readouterr().out


def test_the_wheel_installs_and_plays_in_a_venv(tmp_path, render_with_tool):
    wheel = os.environ.get("OMBREL_WHEEL")
    if not wheel:
        pytest.skip("OMBREL_WHEEL names no wheel")
    venv = tmp_path / "venv"
    env = {name: value for name, value in os.environ.items() if name not in ("PYTHONPATH", "PYTHONHOME")}
    # Debian's cffi and numpy from the system; the wheel alone from pip.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True, env=env)
    python = venv / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--quiet", wheel], check=True, env=env)
    shown = subprocess.run([python, "-m", "pip", "show", "ombrel"], check=True, capture_output=True,
                           text=True, env=env).stdout
    assert "License: MIT" in shown
    out = tmp_path / "frames.raw"
    script = ("import ombrel, sys\n"
              "assert ombrel.__file__.startswith(sys.prefix), ombrel.__file__\n"
              "with ombrel.open(sys.argv[1]) as song, open(sys.argv[2], 'wb') as out:\n"
              "    for block in song: out.write(block.tobytes())\n")
    subprocess.run([python, "-c", script, DEMO, out], check=True, cwd=tmp_path, env=env)
    _, expected = render_with_tool(DEMO)
    assert out.read_bytes() == expected
