"""A private X server and what a person does with it: find a window, click, look at pixels.

Everything goes through the X server (XTest for clicks, GetImage for pixels, a _NET_WM_PING
client message for "the window answers"), never through the program's internals."""

import os
import select
import subprocess
import time

from Xlib import X, display
from Xlib.ext import xtest
from Xlib.protocol import event


class XServer:
    """Xvfb on a display number of its own choosing (-displayfd)."""

    def __init__(self, width=1024, height=768):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Screen:
    """One connection to the X server; a second one is kept for pings so that their replies
    never mix with anything else."""

    def __init__(self, name):
        self.d = display.Display(name)
        self.root = self.d.screen().root
        self.pid_atom = self.d.intern_atom("_NET_WM_PID")
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.d.intern_atom("_NET_WM_PING")
        self.delete_atom = self.d.intern_atom("WM_DELETE_WINDOW")
        self.pd = display.Display(name)
        self.proot = self.pd.screen().root
        # Qt answers a ping by sending it back to the root window with StructureNotify.
        self.proot.change_attributes(event_mask=X.StructureNotifyMask)
        self.pd.sync()
        self.token = 1

    # ---- windows --------------------------------------------------------------------------

    def window_of(self, pid):
        """The viewable top-level window of process pid with the largest area, or None."""
        best = None
        try:
            children = self.root.query_tree().children
        except Exception:
            return None
        for w in children:
            try:
                prop = w.get_full_property(self.pid_atom, X.AnyPropertyType)
                if not prop or prop.value[0] != pid:
                    continue
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                g = w.get_geometry()
                if g.width < 50 or g.height < 50:
                    continue
                if best is None or g.width * g.height > best[1]:
                    best = (w, g.width * g.height)
            except Exception:
                continue
        return best[0] if best else None

    def wait_window(self, pid, limit=30.0):
        t = time.monotonic()
        while time.monotonic() - t < limit:
            w = self.window_of(pid)
            if w is not None:
                return w
            time.sleep(0.005)
        raise RuntimeError(f"no window of process {pid} within {limit} s")

    def rect(self, w):
        """(x, y, width, height) of the window's client area in root coordinates."""
        g = w.get_geometry()
        t = w.translate_coords(self.root, 0, 0)
        return (-t.x, -t.y, g.width, g.height)

    def close(self, w):
        """What the close box does: WM_DELETE_WINDOW."""
        ev = event.ClientMessage(window=w, client_type=self.protocols,
                                 data=(32, [self.delete_atom, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev)
        self.d.sync()

    # ---- pixels ---------------------------------------------------------------------------

    def grab(self, x, y, width, height):
        return self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.d.get_display_name(), "-window", "root", path],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # ---- input ----------------------------------------------------------------------------

    def click(self, x, y):
        """A left click at root (x, y); returns the moment the release was handed to the server."""
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonPress, 1)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()
        return time.monotonic()

    # ---- "the window answers" -------------------------------------------------------------

    def ping(self, w):
        """Sends a _NET_WM_PING to the window; returns its token."""
        self.token += 1
        win = self.pd.create_resource_object("window", w.id)
        ev = event.ClientMessage(window=win, client_type=self.protocols,
                                 data=(32, [self.ping_atom, self.token, w.id, 0, 0]))
        win.send_event(ev)
        self.pd.sync()
        return self.token

    def wait_pongs(self, tokens, limit):
        """{token: moment its reply arrived} for the pings `tokens`; missing after `limit` s."""
        end = time.monotonic() + limit
        got = {}
        while len(got) < len(tokens):
            while self.pd.pending_events():
                ev = self.pd.next_event()
                if ev.type == X.ClientMessage and ev.data[1][0] == self.ping_atom and ev.data[1][1] in tokens:
                    got[ev.data[1][1]] = time.monotonic()
            left = end - time.monotonic()
            if len(got) == len(tokens) or left <= 0:
                break
            select.select([self.pd.fileno()], [], [], min(left, 0.05))
        return got

    def wait_pong(self, token, limit):
        """The moment the reply to ping `token` arrived, or None after `limit` seconds."""
        return self.wait_pongs([token], limit).get(token)

    def ping_loop(self, w, keep_going, limit=300, beside=None):
        """Pings the window one after another while keep_going() holds; a ping's round trip is
        how long the window thread took to come back to its events. Returns [(sent, answered)]
        (answered None: no reply within `limit` s, and the loop ends). With `beside`, a second
        window is pinged too and each row is (sent, answered, sent beside, answered beside): the
        two are pinged in turns first, since the window pinged first is woken while the second
        ping is still being sent and would be the one to meet the machine's other load."""
        out = []
        while keep_going():
            order = [w] if not beside else ([w, beside] if len(out) % 2 == 0 else [beside, w])
            sent, tokens = {}, {}
            for x in order:
                sent[x.id] = time.monotonic()
                tokens[x.id] = self.ping(x)
            got = self.wait_pongs(list(tokens.values()), limit)
            row = (sent[w.id], got.get(tokens[w.id]))
            if beside:
                row += (sent[beside.id], got.get(tokens[beside.id]))
            out.append(row)
            if None in out[-1]:
                break
            time.sleep(0.002)
        return out

    def answers_within(self, w, limit):
        return self.wait_pong(self.ping(w), limit) is not None
