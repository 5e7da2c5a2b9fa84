# SPDX-License-Identifier: MIT
"""Plays DTM modules: the chunked tracker format of the Atari Falcon's
Digital Tracker, also when packed with Pack-Ice 2.4.

    import ombrel

    with ombrel.open("song.dtm", rate=48000) as song:
        print(song.info.title, song.length_ms)
        song.seek(1500)                 # from 1.5 s on
        for block in song:              # (frames, 2) int16 arrays
            ...

A thin layer over libombrel's C API (the extension ombrel._ombrel, whose
functions and constants are those of ombrel.h). render() gives numpy
arrays when numpy is installed, bytes of interleaved native-endian samples
otherwise. A song may be used from several threads; the engine runs
without holding the interpreter, so separate songs render in parallel.
"""
from __future__ import annotations

import builtins
import dataclasses
import enum
import math
import operator
import os
import threading
from typing import Iterator, Union

from ._ombrel import ffi, lib

try:
    import numpy as _numpy
except ImportError:  # bytes instead of arrays
    _numpy = None

__all__ = ["open", "probe", "Song", "Info", "Instrument", "Position", "Status", "CellFormat", "Key",
           "Content", "Error", "ArgumentError", "ReadError", "FormatError", "UnsupportedError", "TooLargeError",
           "OutOfMemoryError", "TooFarError", "NotReachedError", "Cell", "Track", "End", "note_name", "cell_text",
           "version"]

#: The version of the engine inside, as the C library reports it.
version = ffi.string(lib.ombrel_version_string()).decode()
__version__ = version

# Every integer constant of the header, without its prefix: DEFAULT_RATE,
# MIN_RATE, MAX_RATE, REPEAT_FOREVER, the status codes, ...
for _name in dir(lib):
    if _name.startswith("OMBREL_") and isinstance(getattr(lib, _name), int):
        globals()[_name[len("OMBREL_"):]] = getattr(lib, _name)


def _enum_of(ctype) -> type:
    """An IntEnum of a C enum's values, named as in the header without the
    prefix that its type's name gives them (ombrel_key: Key.REPEATS) or,
    where they share none, without OMBREL_ (CellFormat.CELLS_2_04)."""
    name = ctype.cname.split()[-1]
    name = name[len("ombrel_"):] if name.startswith("ombrel_") else name
    labels = dict(sorted(ctype.elements.items()))
    prefix = "OMBREL_" + name.upper() + "_"
    shared = all(label.startswith(prefix) and label[len(prefix):].isidentifier() for label in labels.values())
    cut = len(prefix) if shared else len("OMBREL_")
    members = {label[cut:]: value for value, label in labels.items()}
    return enum.IntEnum("".join(part.capitalize() for part in name.split("_")), members, module=__name__)


# Every enum of the header as an IntEnum: Status, CellFormat, Key, ...
_ENUMS = {}
for _name in ffi.list_types()[0]:
    _type = ffi.typeof(_name)
    if _name.startswith("ombrel_") and _type.kind == "enum":
        _ENUMS[_type] = _enum_of(_type)
        globals()[_ENUMS[_type].__name__] = _ENUMS[_type]
Status = _ENUMS[ffi.typeof("ombrel_status")]


def _member(kind, value):
    """The IntEnum member of a value, or the value itself when it is none
    (a value a later library gives)."""
    try:
        return kind(value)
    except ValueError:
        return value


def _converter(ctype):
    if ctype.kind == "pointer" and ctype.item.cname == "char":
        return lambda value: "" if value == ffi.NULL else ffi.string(value).decode("utf-8", "replace")
    if ctype.kind == "enum":
        kind = _ENUMS.get(ctype) or _enum_of(ctype)
        return lambda value: _member(kind, value)
    return lambda value: value


def _record(name: str, cname: str, doc: str):
    """A frozen dataclass with the fields of a C struct, in its order, and
    the function that fills one from the struct (texts become str, enum
    values their IntEnum)."""
    fields = ffi.typeof(cname).fields
    cls = dataclasses.make_dataclass(name, [field for field, _ in fields], frozen=True)
    cls.__module__ = __name__
    cls.__doc__ = doc
    converters = [(field, _converter(f.type)) for field, f in fields]

    def from_c(struct):
        return cls(**{field: convert(getattr(struct, field)) for field, convert in converters})

    return cls, from_c


Info, _info_of = _record("Info", "ombrel_info", "What a song is: the fields of ombrel_info (see ombrel.h).")
Instrument, _instrument_of = _record("Instrument", "ombrel_instrument",
                                     "One instrument: the fields of ombrel_instrument (see ombrel.h).")
Position, _position_of = _record("Position", "ombrel_position",
                                 "Where a song stands: the fields of ombrel_position (see ombrel.h).")
Cell, _cell_of = _record("Cell", "ombrel_cell",
                         "A pattern cell as the song writes it: the fields of ombrel_cell (see ombrel.h).")
Track, _track_of = _record("Track", "ombrel_track",
                           "What a track plays in the frames last rendered: the fields of ombrel_track "
                           "(see ombrel.h).")
End, _end_of = _record("End", "ombrel_end",
                       "Why and where a song ends: the fields of ombrel_end (see ombrel.h; kind an EndKind).")


# --- Errors ------------------------------------------------------------------

class Error(Exception):
    """A refusal of the library: .status (a Status) and .reason, the
    library's one-line text of why (also str(error))."""

    def __init__(self, status: int, reason: str):
        super().__init__(status, reason)
        self.status = _member(Status, status)
        self.reason = reason

    def __str__(self) -> str:
        return self.reason


class ArgumentError(Error, ValueError):
    """A value outside its range (a rate, a repeat count, a seek target)."""


class ReadError(Error, OSError):
    """The file cannot be read: missing, a folder, no permission, ..."""


class FormatError(Error):
    """Not a module, or a damaged or truncated one."""


class UnsupportedError(Error):
    """A module the engine cannot play (more than 32 tracks)."""


class TooLargeError(Error):
    """The module is larger than max_module_bytes."""


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out."""


class TooFarError(Error):
    """A seek more than 24 hours into a song that repeats for ever."""


class NotReachedError(Error):
    """The song's flow never reaches that order position (or row) on its
    first pass."""


_ERRORS = {
    lib.OMBREL_ERROR_ARGUMENT: ArgumentError,
    lib.OMBREL_ERROR_READ: ReadError,
    lib.OMBREL_ERROR_FORMAT: FormatError,
    lib.OMBREL_ERROR_UNSUPPORTED: UnsupportedError,
    lib.OMBREL_ERROR_TOO_LARGE: TooLargeError,
    lib.OMBREL_ERROR_MEMORY: OutOfMemoryError,
    lib.OMBREL_ERROR_TOO_FAR: TooFarError,
    lib.OMBREL_ERROR_NOT_REACHED: NotReachedError,
}


def _error(status: int, reason: str = "") -> Error:
    if not reason:
        reason = ffi.string(lib.ombrel_status_message(status)).decode()
    return _ERRORS.get(status, Error)(status, reason)


# --- Opening -----------------------------------------------------------------

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]


def open(source: Source, *, rate: int = lib.OMBREL_DEFAULT_RATE, repeats: int = 0,
         max_module_bytes: int = 0) -> Song:
    """Opens a song from a file name (str or path), from the bytes of a
    module image (bytes, bytearray, memoryview or any buffer), or from a
    binary file object (read whole). The image may be packed with Pack-Ice.

    rate: output rate in Hz, MIN_RATE..MAX_RATE (44100 gives the bytes of
    `ombrel render` and of the Winamp plug-in). repeats: how many more
    times the song plays its loop at its end; REPEAT_FOREVER never ends.
    max_module_bytes: the largest module accepted after unpacking (0: the
    library's default). Raises an Error subclass with the library's reason.
    """
    settings = ffi.new("ombrel_settings *")
    lib.ombrel_settings_init(settings)
    for field, value in (("rate", rate), ("repeats", repeats), ("max_module_bytes", max_module_bytes)):
        try:
            setattr(settings, field, operator.index(value))
        except OverflowError:
            raise ArgumentError(lib.OMBREL_ERROR_ARGUMENT, f"{field} {value} is out of range") from None
    handle = ffi.new("ombrel_song **")
    reason = ffi.new("char[]", 512)
    if hasattr(source, "read"):
        source = source.read()
    if isinstance(source, (str, os.PathLike)):
        path = os.fsencode(source)
        if b"\0" in path:
            raise ValueError("embedded null byte in the file name")
        status = lib.ombrel_open_file(path, settings, handle, reason, len(reason))
    else:
        data = ffi.from_buffer(source)
        status = lib.ombrel_open_memory(data, len(data), settings, handle, reason, len(reason))
    if status != lib.OMBREL_OK:
        raise _error(status, ffi.string(reason).decode("utf-8", "replace"))
    return Song(handle[0], settings.repeats)


def probe(source: Source) -> Content:
    """What a file holds by its first bytes, without opening it: Content.MODULE,
    Content.PACKED (Pack-Ice packs any file: opening tells) or Content.NONE.
    Takes what open() takes; of a file, only the first PROBE_BYTES are read."""
    if isinstance(source, (str, os.PathLike)):
        with builtins.open(source, "rb") as file:
            source = file.read(lib.OMBREL_PROBE_BYTES)
    elif hasattr(source, "read"):
        source = source.read(lib.OMBREL_PROBE_BYTES)
    data = ffi.from_buffer(source)
    content = ffi.new("ombrel_content *")
    status = lib.ombrel_probe(data, len(data), content)
    if status < 0:
        raise _error(status)
    return _member(Content, content[0])


# --- The tracker's notation --------------------------------------------------

def _text(fill, size: int) -> str:
    """The text a C function writes into a buffer of `size` bytes."""
    text = ffi.new("char[]", size)
    status = fill(text, size)
    if status < 0:
        raise _error(status)
    return ffi.string(text).decode()


def note_name(note: int) -> str:
    """A note's name in the tracker's notation ("C-4"; "..." for 0)."""
    note = operator.index(note)
    if not 0 <= note <= lib.OMBREL_HIGHEST_NOTE:
        raise ArgumentError(lib.OMBREL_ERROR_ARGUMENT, f"no note {note}: notes are 0 to {lib.OMBREL_HIGHEST_NOTE}")
    return _text(lambda text, size: lib.ombrel_note_name(note, text, size), lib.OMBREL_NOTE_TEXT_SIZE)


def cell_text(cell: Cell) -> str:
    """A cell in the tracker's notation ("C-4 01 A0F", "... .. .. ...")."""
    c = ffi.new("ombrel_cell *")
    for field in ("note", "period", "instrument", "volume", "effect", "param"):
        setattr(c, field, _c_int(operator.index(getattr(cell, field))))
    text = ffi.new("char[]", lib.OMBREL_CELL_TEXT_SIZE)
    if lib.ombrel_format_cell(c, text, lib.OMBREL_CELL_TEXT_SIZE) < 0:
        raise ArgumentError(lib.OMBREL_ERROR_ARGUMENT, f"a field of {cell} is outside its range")
    return ffi.string(text).decode()


# --- Playing -----------------------------------------------------------------

_SAMPLES = {"int16": ("int16_t[]", 2, lib.ombrel_render_s16),
            "float32": ("float[]", 4, lib.ombrel_render_f32)}


def _sample_kind(dtype) -> str:
    name = dtype if isinstance(dtype, str) else None
    if name is None and _numpy is not None:
        name = _numpy.dtype(dtype).name
    if name not in _SAMPLES:
        raise ValueError(f"dtype must be 'int16' or 'float32', not {dtype!r}")
    return name


def _c_int(number: int) -> int:
    """A number as a C int: those beyond its range at its ends, which are
    outside every song's tracks, positions and rows all the same."""
    return max(min(number, 2 ** 31 - 1), -2 ** 31)


class Song:
    """An open song: one module and one engine (made by ombrel.open).

    Close it with close() or a with block; iterating gives blocks of
    BLOCK_FRAMES frames to the song's end."""

    #: Frames per block when a song is iterated.
    BLOCK_FRAMES = 4096

    def __init__(self, handle, repeats: int):
        self._handle = handle
        self._repeats = repeats
        self._lock = threading.Lock()
        info = ffi.new("ombrel_info *")
        lib.ombrel_get_info(handle, info)
        self._info = _info_of(info)
        instrument = ffi.new("ombrel_instrument *")
        instruments = []
        for index in range(self._info.instruments):
            lib.ombrel_get_instrument(handle, index, instrument)
            instruments.append(_instrument_of(instrument))
        self._instruments = tuple(instruments)

    # The handle, under the song's lock; ValueError once closed.
    def _live(self):
        if self._handle is None:
            raise ValueError("the song is closed")
        return self._handle

    def close(self) -> None:
        """Frees the engine; later calls do nothing."""
        with self._lock:
            if self._handle is not None:
                lib.ombrel_close(self._handle)
                self._handle = None

    def __enter__(self) -> Song:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            lib.ombrel_close(self._handle)
            self._handle = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    @property
    def info(self) -> Info:
        """Title, tracks, positions, patterns, speed, tempo, ... (an Info)."""
        return self._info

    @property
    def instruments(self) -> tuple:
        """The instruments, in the module's order (Instrument records)."""
        return self._instruments

    @property
    def length_ms(self) -> float:
        """The song's length in milliseconds, its repeats included;
        math.inf when it repeats for ever."""
        with self._lock:
            length = lib.ombrel_length_ms(self._live())
        return math.inf if length < 0 else length

    @property
    def rate(self) -> int:
        with self._lock:
            return lib.ombrel_rate(self._live())

    @property
    def ended(self) -> bool:
        """True once every frame of the song has been rendered."""
        with self._lock:
            return bool(lib.ombrel_ended(self._live()))

    @property
    def position(self) -> Position:
        """Song time, frames since the last seek, order, pattern, row, repeat."""
        position = ffi.new("ombrel_position *")
        with self._lock:
            lib.ombrel_get_position(self._live(), position)
        return _position_of(position)

    @property
    def repeats(self) -> int:
        """How many more times the song plays its loop at its end
        (REPEAT_FOREVER: never ends). Set while the song plays, its length
        follows."""
        return self._repeats

    @repeats.setter
    def repeats(self, repeats: int) -> None:
        repeats = operator.index(repeats)
        with self._lock:
            status = lib.ombrel_set_repeats(self._live(), repeats) if repeats >= lib.OMBREL_REPEAT_FOREVER \
                else lib.OMBREL_ERROR_ARGUMENT
        if status < 0:
            raise _error(status, f"the repeat count {repeats} is below {lib.OMBREL_REPEAT_FOREVER}")
        self._repeats = repeats

    def get(self, key: int) -> int:
        """The song's setting `key` (a Key: Key.REPEATS, Key.RATE, ...)."""
        value = ffi.new("int64_t *")
        with self._lock:
            status = lib.ombrel_get_int(self._live(), operator.index(key), value)
        if status < 0:
            raise _error(status, f"the library has no setting {key!r}")
        return value[0]

    def set(self, key: int, value: int) -> None:
        """Sets the song's setting `key` (a Key) for what is rendered next."""
        key, value = operator.index(key), operator.index(value)
        with self._lock:
            status = lib.ombrel_set_int(self._live(), key, value) if -2 ** 63 <= value < 2 ** 63 \
                else lib.OMBREL_ERROR_ARGUMENT
        if status < 0:
            raise _error(status, f"the setting {key!r} cannot be set to {value}")
        if key == lib.OMBREL_KEY_REPEATS:
            self._repeats = value

    def seek(self, ms: float) -> None:
        """Goes to a song time in milliseconds: the frames that follow are
        those of a fresh song seeked there. At or past the end the song
        ends."""
        ms = float(ms)
        if not ms >= 0:
            raise ArgumentError(lib.OMBREL_ERROR_ARGUMENT, f"cannot seek to {ms} ms")
        with self._lock:
            status = lib.ombrel_seek(self._live(), ms)
        if status < 0:
            raise _error(status)

    # --- The song as written, and what plays ---------------------------------

    @property
    def order(self) -> tuple:
        """The order list: the pattern at each position."""
        pattern = ffi.new("int *")
        order = []
        with self._lock:
            handle = self._live()
            for position in range(self._info.positions):
                lib.ombrel_get_order(handle, position, pattern)
                order.append(pattern[0])
        return tuple(order)

    def pattern(self, number: int) -> tuple:
        """Pattern `number`'s rows (none for a pattern without cells), each
        a tuple of a Cell per track."""
        number = operator.index(number)
        rows = ffi.new("int *")
        tracks = self._info.tracks
        cells = ffi.new("ombrel_cell[]", max(tracks, 1))
        with self._lock:
            handle = self._live()
            if lib.ombrel_get_pattern_rows(handle, _c_int(number), rows) < 0:
                raise ArgumentError(lib.OMBREL_ERROR_ARGUMENT,
                                    f"no pattern {number}: patterns are 0 to {lib.OMBREL_PATTERNS - 1}")
            written = []
            for row in range(rows[0]):
                lib.ombrel_get_cells(handle, number, row, 0, tracks, cells)
                written.append(tuple(_cell_of(cells[t]) for t in range(tracks)))
        return tuple(written)

    def row_text(self, pattern: int, row: int) -> str:
        """A row of a pattern in the tracker's notation, its cells one
        track after the other behind a "|"."""
        pattern, row = _c_int(operator.index(pattern)), _c_int(operator.index(row))
        tracks = self._info.tracks
        with self._lock:
            handle = self._live()
            size = tracks * lib.OMBREL_CELL_TEXT_SIZE
            text = ffi.new("char[]", size)
            status = lib.ombrel_format_row(handle, pattern, row, 0, tracks, text, size)
        if status < 0:
            raise _error(status, f"the song has no row {row} of pattern {pattern}")
        return ffi.string(text).decode()

    @property
    def tracks(self) -> tuple:
        """What each track plays in the frames last rendered (a Track per
        track); levels only while Key.LEVELS is 1."""
        tracks = ffi.new("ombrel_track[]", self._info.tracks)
        with self._lock:
            lib.ombrel_get_tracks(self._live(), 0, self._info.tracks, tracks)
        return tuple(_track_of(track) for track in tracks)

    @property
    def timing(self) -> tuple:
        """The speed (ticks per row) and tempo of the frames last rendered."""
        speed, tempo = ffi.new("int *"), ffi.new("int *")
        with self._lock:
            lib.ombrel_get_timing(self._live(), speed, tempo)
        return speed[0], tempo[0]

    @property
    def end(self) -> End:
        """Why and where the song ends on its first pass (worked out when
        first asked for)."""
        end = ffi.new("ombrel_end *")
        with self._lock:
            status = lib.ombrel_get_end(self._live(), end)
        if status < 0:
            raise _error(status)
        return _end_of(end)

    # --- The listener's controls ---------------------------------------------

    def mute(self, track: int, muted: bool = True) -> None:
        """Mutes (or with muted False unmutes) a track, numbered from 0: it
        plays on unheard. Like every control of the mix (Key.SEPARATION,
        Key.GAIN), heard from the second of the engine's blocks of 576
        frames rendered after the call."""
        self._track_control(lib.ombrel_mute_track, "mute", track, muted)

    def solo(self, track: int, soloed: bool = True) -> None:
        """Solos (or unsolos) a track, numbered from 0: while any track is
        soloed, exactly the soloed ones are heard."""
        self._track_control(lib.ombrel_solo_track, "solo", track, soloed)

    def _track_control(self, function, what: str, track: int, on: bool) -> None:
        track = operator.index(track)
        with self._lock:
            status = function(self._live(), _c_int(track), 1 if on else 0)
        if status < 0:
            raise _error(status, f"cannot {what} track {track}: the song's tracks are 0 to {self._info.tracks - 1}"
                         if status == lib.OMBREL_ERROR_ARGUMENT else "")

    def position_time(self, position: int, row: int = None) -> float:
        """When the song's flow first reaches an order position (at
        whatever row it enters it, or at `row`), in ms of its first pass;
        NotReachedError where it never does."""
        ms = ffi.new("double *")
        self._at_place(lib.ombrel_position_time, position, row, ms)
        return ms[0]

    def jump(self, position: int, row: int = None) -> None:
        """Goes to where the song's flow first reaches an order position
        (or that row of it): the seek to position_time(position, row)."""
        self._at_place(lib.ombrel_jump, position, row)

    def _at_place(self, function, position: int, row, *out) -> None:
        position = operator.index(position)
        row = lib.OMBREL_ANY_ROW if row is None else operator.index(row)
        place = f"position {position}" + ("" if row == lib.OMBREL_ANY_ROW else f" row {row}")
        with self._lock:
            status = function(self._live(), _c_int(position), _c_int(row), *out)
        if status == lib.OMBREL_ERROR_ARGUMENT:
            raise _error(status, f"the song has no {place}")
        if status == lib.OMBREL_ERROR_NOT_REACHED:
            raise _error(status, f"the song never reaches {place}")
        if status < 0:
            raise _error(status)

    def render(self, frames: int, dtype="int16"):
        """Renders up to `frames` stereo frames: a numpy array of shape
        (n, 2) and the given dtype ("int16", or "float32": the 16-bit value
        / 32768), or without numpy bytes of n interleaved frames. n is
        fewer than asked only at the song's end, and 0 after it."""
        frames = operator.index(frames)
        if frames < 0:
            raise ValueError("frames must not be negative")
        kind = _sample_kind(dtype)
        ctype, size, render = _SAMPLES[kind]
        if _numpy is not None:
            out = _numpy.empty((frames, 2), dtype=kind)
        else:
            out = bytearray(frames * 2 * size)
        rendered = ffi.new("size_t *")
        with self._lock:
            status = render(self._live(), ffi.from_buffer(ctype, out, require_writable=True), frames, rendered)
        if status < 0:
            raise _error(status)
        got = rendered[0]
        if _numpy is not None:
            return out[:got] if got < frames else out
        return bytes(memoryview(out)[:got * 2 * size])

    def blocks(self, frames: int = BLOCK_FRAMES, dtype="int16") -> Iterator:
        """Renders the song to its end, `frames` frames a block."""
        while True:
            block = self.render(frames, dtype)
            if len(block) == 0:
                return
            yield block

    def __iter__(self) -> Iterator:
        return self.blocks()

    def __repr__(self) -> str:
        if self._handle is None:
            return "<ombrel.Song closed>"
        return f"<ombrel.Song {self._info.title!r}, {self._info.tracks} tracks, {self.rate} Hz>"
