#!/usr/bin/env python3
"""A small host of the QEL Stream library through ctypes: connects to one device, measures two of its
signals for a few seconds, prints what it reads and how the device's state changes, stops and exits.

Usage: host.py [IP [PORT [SECONDS]]] (defaults: 127.0.0.1, data port 7411, 3 seconds); --help.
The library is QEL_STREAM_LIBRARY when set, else libqelstream.so.1 from the loader's search path.
Exit status 0 when both signals delivered data and no call or device reported an error.
"""

import ctypes
import math
import os
import sys
import time

SESSION_ID = 1
DEVICE_ID = 1
SIGNAL_PATHS = ("ai/0", "ai/1")
BATCH_SIZE = 512
CONNECT_TIMEOUT_MS = 5000
START_TIMEOUT_MS = 5000
POLL_SECONDS = 0.02
READ_SECONDS = 0.1

# Codes of QEL_Stream_GetSessionDeviceState.
STATE_NAMES = {
    -5: "Idle",
    -3: "not found",
    -2: "Error",
    0: "Initialized",
    1: "start or stop prepared",
    2: "Measuring",
}
STATE_ERROR = -2
STATE_NOT_FOUND = -3
STATE_INITIALIZED = 0
STATE_MEASURING = 2


class Service(ctypes.Structure):
    """QEL_Stream_Service: a NUL-terminated name and a port, packed into 18 bytes."""

    _pack_ = 1
    _fields_ = [("Name", ctypes.c_char * 16), ("Port", ctypes.c_uint16)]


class Info(ctypes.Structure):
    """QEL_Stream_Info: a code and its NUL-terminated text, 132 bytes."""

    _fields_ = [("Code", ctypes.c_int32), ("Text", ctypes.c_char * 128)]


def load_library():
    """Loads the library and declares the result and parameter types of every function used here;
    None, after one line on stderr, when it cannot be loaded."""
    name = os.environ.get("QEL_STREAM_LIBRARY", "libqelstream.so.1")
    try:
        lib = ctypes.CDLL(name)
    except OSError as error:
        print(f"cannot load the QEL Stream library ({error}); set QEL_STREAM_LIBRARY to its path", file=sys.stderr)
        return None
    c_int, c_uint, c_double = ctypes.c_int, ctypes.c_uint, ctypes.c_double
    c_double_p, c_uint_p = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_uint)
    signatures = {
        "QEL_Stream_Exit": (c_int, []),
        "QEL_Stream_InitSession": (c_int, [c_int]),
        "QEL_Stream_ExitSession": (c_int, [c_int]),
        "QEL_Stream_ConnectSessionDevice": (
            c_int,
            [c_int, c_int, ctypes.c_char_p, ctypes.POINTER(Service), ctypes.c_size_t, c_uint],
        ),
        "QEL_Stream_InitSessionDeviceSignal": (c_int, [c_int, c_int, c_int, ctypes.c_char_p]),
        "QEL_Stream_StartSessionDevice": (c_int, [c_int, c_int, c_int, c_uint]),
        "QEL_Stream_StopSessionDevice": (c_int, [c_int, c_int]),
        "QEL_Stream_GetSessionDeviceState": (c_int, [c_int, c_int]),
        "QEL_Stream_ReadSessionDeviceErrorInfo": (c_int, [c_int, c_int, ctypes.POINTER(Info)]),
        "QEL_Stream_GetSessionDeviceSignalMinMeasurements": (c_uint, [c_int, c_int, c_int]),
        "QEL_Stream_ReadSessionDeviceSignalValues": (
            c_int,
            [c_int, c_int, c_int, c_double_p, c_uint, c_uint_p],
        ),
        "QEL_Stream_ReadSessionDeviceSignalTimestamps": (
            c_int,
            [c_int, c_int, c_int, c_double_p, c_uint, c_uint_p],
        ),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


class Signal:
    """What the host has read of one signal so far."""

    def __init__(self, sig_id, path):
        self.sig_id = sig_id
        self.path = path
        self.count = 0
        self.last_value = 0.0
        self.last_timestamp = 0.0


class Host:
    def __init__(self, lib):
        self.lib = lib
        self.errors = 0
        self.signals = [Signal(i, path) for i, path in enumerate(SIGNAL_PATHS)]
        self.values = (ctypes.c_double * BATCH_SIZE)()
        self.timestamps = (ctypes.c_double * BATCH_SIZE)()

    def check(self, call, code):
        """Returns True when the call succeeded; prints and counts a failure."""
        if code == 0:
            return True
        print(f"{call} failed: return code {code}", file=sys.stderr)
        self.errors += 1
        return False

    def state(self):
        return self.lib.QEL_Stream_GetSessionDeviceState(SESSION_ID, DEVICE_ID)

    def device_error(self):
        """The device's own error, else the first error of a signal's read, as a return code with its
        text: (0, "") when there is none, (-1, "General streaming error") for a device that is gone."""
        info = Info()
        self.lib.QEL_Stream_ReadSessionDeviceErrorInfo(SESSION_ID, DEVICE_ID, ctypes.byref(info))
        return info.Code, info.Text.decode(errors="replace")

    def device_failed(self, state):
        """Prints the device's error when it is in Error (or gone); returns True then."""
        if state not in (STATE_ERROR, STATE_NOT_FOUND):
            return False
        code, text = self.device_error()
        print(f"device {STATE_NAMES[state]}, error {code}: {text}", file=sys.stderr)
        self.errors += 1
        return True

    def wait_for_state(self, wanted, seconds):
        """Connecting, starting and stopping return at once; the device then moves through its states
        on the library's worker threads. Polls the state, printing each change, until it is the wanted one."""
        end = time.monotonic() + seconds
        shown = None
        while True:
            state = self.state()
            if state != shown:
                print(f"state: {STATE_NAMES.get(state, 'unknown')}")
            shown = state
            if state == wanted:
                return True
            if self.device_failed(state):
                return False
            if time.monotonic() >= end:
                print(f"the device did not become {STATE_NAMES[wanted]} within {seconds:.0f} s", file=sys.stderr)
                self.errors += 1
                return False
            time.sleep(POLL_SECONDS)

    def read_signal(self, signal):
        """Reads what is buffered for one signal: values and timestamps come in pairs, so the same number of each."""
        lib = self.lib
        available = lib.QEL_Stream_GetSessionDeviceSignalMinMeasurements(SESSION_ID, DEVICE_ID, signal.sig_id)
        while available > 0:
            num_values = ctypes.c_uint(0)
            num_timestamps = ctypes.c_uint(0)
            code = lib.QEL_Stream_ReadSessionDeviceSignalValues(
                SESSION_ID, DEVICE_ID, signal.sig_id, self.values, min(available, BATCH_SIZE), ctypes.byref(num_values)
            )
            if not self.check("QEL_Stream_ReadSessionDeviceSignalValues", code):
                return False
            code = lib.QEL_Stream_ReadSessionDeviceSignalTimestamps(
                SESSION_ID, DEVICE_ID, signal.sig_id, self.timestamps, num_values.value, ctypes.byref(num_timestamps)
            )
            if not self.check("QEL_Stream_ReadSessionDeviceSignalTimestamps", code):
                return False
            count = num_values.value
            if count == 0:
                return True
            if num_timestamps.value != count:
                print(f"{signal.path}: {count} values but {num_timestamps.value} timestamps", file=sys.stderr)
                self.errors += 1
                return False
            signal.count += count
            signal.last_value = self.values[count - 1]
            signal.last_timestamp = self.timestamps[count - 1]
            available -= count
        return True

    def show_signals(self, elapsed):
        line = f"{elapsed:5.1f} s"
        for s in self.signals:
            line += f"  {s.path}: {s.count} values, last {s.last_value:g} at {s.last_timestamp:.6f} s"
        print(line, flush=True)

    def measure(self, seconds):
        """Polls both signals for the given time, showing a line per second."""
        start = time.monotonic()
        next_line = start + 1.0
        while time.monotonic() - start < seconds:
            time.sleep(READ_SECONDS)
            if self.device_failed(self.state()):
                return
            if not all(self.read_signal(s) for s in self.signals):
                return
            if time.monotonic() >= next_line:
                self.show_signals(time.monotonic() - start)
                next_line += 1.0

    def connect(self, address, port):
        service = Service(b"daqStream", port)
        print(f"connecting to {address}, data port {port}")
        code = self.lib.QEL_Stream_ConnectSessionDevice(
            SESSION_ID, DEVICE_ID, address.encode(), ctypes.byref(service), 1, CONNECT_TIMEOUT_MS
        )
        return self.check("QEL_Stream_ConnectSessionDevice", code) and self.wait_for_state(STATE_INITIALIZED, 10.0)

    def declare_signals(self):
        return all(
            self.check(
                "QEL_Stream_InitSessionDeviceSignal",
                self.lib.QEL_Stream_InitSessionDeviceSignal(SESSION_ID, DEVICE_ID, s.sig_id, s.path.encode()),
            )
            for s in self.signals
        )

    def start(self):
        print("starting")
        code = self.lib.QEL_Stream_StartSessionDevice(SESSION_ID, DEVICE_ID, 0, START_TIMEOUT_MS)
        return self.check("QEL_Stream_StartSessionDevice", code) and self.wait_for_state(STATE_MEASURING, 10.0)

    def stop(self):
        """A device in Error (its error already shown) is left as it is: only a measuring one can stop."""
        if self.state() != STATE_MEASURING:
            return
        print("stopping")
        if self.check("QEL_Stream_StopSessionDevice", self.lib.QEL_Stream_StopSessionDevice(SESSION_ID, DEVICE_ID)):
            self.wait_for_state(STATE_INITIALIZED, 10.0)

    def show_device_error(self):
        code, text = self.device_error()
        if code == 0:
            print("device error: none")
            return
        print(f"device error {code}: {text}")
        self.errors += 1

    def summary(self):
        """The run succeeded when nothing failed and every signal delivered data."""
        ok = self.errors == 0
        for s in self.signals:
            print(f"{s.path}: {s.count} values")
            ok = ok and s.count > 0
        print("done" if ok else "FAILED")
        return 0 if ok else 1


USAGE = """Usage: host.py [IP [PORT [SECONDS]]]
Measures ai/0 and ai/1 of the device at IP (default 127.0.0.1) whose data stream
listens on PORT (1 to 65535, default 7411) for SECONDS (above 0, default 3)."""


def parse_arguments(argv):
    """Returns (address, port, seconds), or None after printing why they are unusable."""
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(USAGE)
        sys.exit(0)
    if len(argv) > 4:
        print(f"too many arguments\n{USAGE}", file=sys.stderr)
        return None
    address = argv[1] if len(argv) > 1 else "127.0.0.1"
    port, seconds = 7411, 3.0
    if len(argv) > 2:
        if not (argv[2].isascii() and argv[2].isdigit() and 1 <= int(argv[2]) <= 65535):
            print(f'the port must be a number from 1 to 65535, not "{argv[2]}"\n{USAGE}', file=sys.stderr)
            return None
        port = int(argv[2])
    if len(argv) > 3:
        try:
            seconds = float(argv[3])
        except ValueError:
            seconds = math.nan
        if not (seconds > 0.0 and math.isfinite(seconds)):
            print(f'the seconds must be a finite number above 0, not "{argv[3]}"\n{USAGE}', file=sys.stderr)
            return None
    return address, port, seconds


def main(argv):
    arguments = parse_arguments(argv)
    if arguments is None:
        return 2
    address, port, seconds = arguments

    sys.stdout.reconfigure(line_buffering=True)  # keeps the progress lines in order with the errors on stderr
    lib = load_library()
    if lib is None:
        return 1
    host = Host(lib)
    if host.check("QEL_Stream_InitSession", lib.QEL_Stream_InitSession(SESSION_ID)):
        if host.connect(address, port) and host.declare_signals() and host.start():
            host.measure(seconds)
            host.stop()
        host.show_device_error()
        # Waits until the session's devices are idle, then removes them with the session.
        host.check("QEL_Stream_ExitSession", lib.QEL_Stream_ExitSession(SESSION_ID))
    lib.QEL_Stream_Exit()
    return host.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
