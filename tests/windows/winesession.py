"""The Windows program under Wine, started as a Windows user starts it, on a private X server
and a private PulseAudio server (bench/heard's), in a Wine prefix of its own.

Used by the end-to-end test (tests/windows/e2e.py) and the Windows figures (bench/windows/).
Nothing outside the work folder is read or written: the prefix, the program folder and the
music lie in it, and the program loads only the DLLs beside it."""

import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "heard"))

from programs import CONTROLS, MARKER_COLUMN_PX, px  # noqa: E402

WINE = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
WINE_RUN = os.path.join(ROOT, "scripts", "windows", "wine-run")


def have_wine():
    return os.path.exists(WINE) and os.access(WINE, os.X_OK)


def windows_path(path):
    """The Windows name of a Unix path: Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WinePrefix:
    """A Wine prefix of its own on the given X and sound servers."""

    def __init__(self, path, display, pulse_env):
        self.path = path
        self.env = dict(pulse_env)
        self.env.update(WINEPREFIX=path, WINEARCH="win64", WINEDEBUG="-all", DISPLAY=display,
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for k in ("WINEPATH", "QT_QPA_PLATFORM", "SDL_AUDIODRIVER", "QT_PLUGIN_PATH", "MELOVA_DB_PASSWORD"):
            self.env.pop(k, None)
        if not os.path.exists(os.path.join(path, "system.reg")):
            os.makedirs(path, exist_ok=True)
            subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)

    def appdata(self):
        return os.path.join(self.path, "drive_c", "users", os.environ.get("USER", "root"), "AppData", "Roaming")

    def start(self, exe, *args, cwd=None, log=None, env=None, pipes=False):
        """Starts exe; what it writes on its standard error goes to the file `log`, if given.
        env: settings added to the prefix's; pipes: its standard input and output are pipes."""
        err = open(log, "ab") if log else subprocess.DEVNULL
        try:
            return subprocess.Popen([WINE, windows_path(exe), *args], env=dict(self.env, **(env or {})),
                                    cwd=cwd or os.path.dirname(exe), stderr=err,
                                    stdin=subprocess.PIPE if pipes else None,
                                    stdout=subprocess.PIPE if pipes else subprocess.DEVNULL,
                                    text=pipes, bufsize=1 if pipes else -1)
        finally:
            if log:
                err.close()

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def unpack(zip_path, into):
    """Unpacks the zip as Explorer's "Extract all" does; returns the program's folder."""
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(into)
        top = {n.split("/")[0] for n in z.namelist()}
    if len(top) != 1:
        raise RuntimeError(f"the zip should hold one folder, it holds {sorted(top)}")
    return os.path.join(into, top.pop())


def listen_for_wine_pongs(screen):
    """Wine sends a window's answer to a ping to the root window with the substructure masks
    (Qt with StructureNotify): the ping connection listens for both."""
    from Xlib import X
    screen.proot.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    screen.pd.sync()


class WineSession:
    """What every run under Wine stands on, made in a temporary work folder: a private X
    server, a private PulseAudio server, a Wine prefix, the zip unpacked as a user unpacks it,
    and a music folder of frame-indexed tracks registered in the unpacked data.mdb by the
    Windows build's library tool. A context manager: leaving it stops the servers and removes
    the work folder."""

    def __init__(self, zip_path, build, work_prefix):
        self.zip_path, self.build, self.work_prefix = zip_path, build, work_prefix
        self.xserver = self.pulse = self.prefix = None

    def __enter__(self):
        import tempfile

        from sound import PulseServer
        from xsession import Screen, XServer

        self.work = tempfile.mkdtemp(prefix=self.work_prefix)
        try:
            self.xserver = XServer()
            self.screen = Screen(self.xserver.name)
            listen_for_wine_pongs(self.screen)
            self.pulse = PulseServer(os.path.join(self.work, "pulse"))
            self.prefix = WinePrefix(os.path.join(self.work, "prefix"), self.xserver.name, self.pulse.env)
            self.program = unpack(self.zip_path, os.path.join(self.work, "unpacked"))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def music(self, name, tracks):
        """Writes the tracks {file name: (track number, frames)} into the folder `name` and
        registers it in the program's data.mdb; returns the folder. A track given as (track
        number, frames, rate) is a mono level track at that rate (frames.level_track)."""
        import frames

        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        for file_name, (track, length, *rate) in tracks.items():
            if rate:
                frames.level_track(os.path.join(folder, file_name), track, length, rate[0])
            else:
                frames.indexed_track(os.path.join(folder, file_name), track, length)
        env = dict(os.environ)
        env.pop("MELOVA_DB_PASSWORD", None)  # the zip's data.mdb has the program's own password
        subprocess.run([WINE_RUN, os.path.join(self.build, "windows_library_tool.exe"), "add",
                        windows_path(os.path.join(self.program, "data.mdb")), windows_path(folder) + "\\"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        return folder

    def __exit__(self, *_):
        for server in (self.prefix, self.pulse, self.xserver):
            if server:
                server.stop()
        shutil.rmtree(self.work, ignore_errors=True)


class WineMelova:
    """melova.exe from an unpacked program folder, driven through the X server. With `log`,
    what the program says on its standard error is appended to that file; env: settings of its
    own (MELOVA_AUDIO_OUTPUT, say)."""

    def __init__(self, prefix, screen, folder, log=None, env=None):
        self.prefix, self.screen, self.folder, self.log, self.env = prefix, screen, folder, log, env
        listen_for_wine_pongs(screen)
        self.exe = os.path.join(folder, "melova.exe")
        self.proc = None

    def start(self, wait=True, limit=60):
        self.started = time.monotonic()
        self.proc = self.prefix.start(self.exe, log=self.log, env=self.env)
        self.pid = self.proc.pid
        if wait:
            self.wait_window(limit)
        return self

    def wait_window(self, limit=60):
        self.window = self.screen.wait_window(self.pid, limit)
        if not self.screen.answers_within(self.window, limit):
            raise RuntimeError("the window does not answer")
        self.origin = self.screen.rect(self.window)[:2]
        return self.window

    def area(self, name):
        left, top, width, height = CONTROLS[name]
        return (self.origin[0] + px(left), self.origin[1] + px(top), px(width), px(height))

    def click(self, name):
        x, y, w, h = self.area(name)
        return self.screen.click(x + w // 2, y + h // 2)

    def label(self):
        return self.screen.grab(*self.area("Label3"))

    def mark_first_row(self):
        """Clicks down the marker column until the first folder's marker cell changes."""
        x, y, _, h = self.area("MSFlexGrid1")
        column = (x + 2, y + 2, MARKER_COLUMN_PX - 4, min(h - 4, 120))
        before = self.screen.grab(*column)
        for dy in range(4, 100, 4):
            self.screen.click(x + MARKER_COLUMN_PX // 2, y + dy)
            t = time.monotonic()
            while time.monotonic() - t < 1.0:
                if self.screen.grab(*column) != before:
                    time.sleep(0.1)
                    return
                time.sleep(0.01)
        raise RuntimeError("no folder row could be marked")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def quit(self):
        if self.alive():
            try:
                self.screen.close(self.window)
                self.proc.wait(20)
            except Exception:
                self.proc.send_signal(signal.SIGKILL)
                self.proc.wait(10)
