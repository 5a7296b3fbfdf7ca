"""3.1 Start-up to the first fully drawn window, against a minimal Qt window of the same size.

"Drawn" is seen on the X screen: from the moment the process is started until the window's
pixels equal those of the same window settled (taken from an untimed run first)."""

import time

from programs import Melova, MinimalWindow
from table import Figure, failed, median


def _settled_image(ctx, app):
    app.start()
    w = ctx.screen.wait_window(app.pid)
    ctx.screen.answers_within(w, 30)
    time.sleep(2.0)
    rect = ctx.screen.rect(w)
    image = ctx.screen.grab(*rect)
    app.quit()
    return rect, image


def _timed(ctx, app, rect, image, limit=60.0):
    _wait_clear(ctx, rect, image)
    t0 = time.monotonic()
    app.start()
    w = None
    result = None
    while time.monotonic() - t0 < limit:
        if w is None:
            w = ctx.screen.window_of(app.pid)
            continue
        if ctx.screen.grab(*rect) == image:
            result = time.monotonic() - t0
            break
    app.quit()
    return result


def _wait_clear(ctx, rect, image):
    """The last run's window must be gone from the screen before the next is timed."""
    t = time.monotonic()
    while ctx.screen.grab(*rect) == image and time.monotonic() - t < 10:
        time.sleep(0.01)


class _Started:
    """Adapts Melova to start()/quit() without waiting for its window."""

    def __init__(self, melova):
        self.m = melova

    def start(self):
        self.m.start(wait=False)
        self.pid = self.m.pid

    def quit(self):
        self.m.window = self.m.ctx.screen.wait_window(self.m.pid)
        self.m.quit()


def measure(ctx, repeats):
    figures = []
    minimal = MinimalWindow(ctx)
    for count in (0, 1000, 10000):
        name = f"start-up to drawn window, {count:,} folders"
        melova = Melova(ctx, extra_folders=count)
        try:
            app = _Started(melova)
            mrect, mimage = _settled_image(ctx, minimal)
            rect, image = _settled_image(ctx, app)
            ours, floor = [], []
            for _ in range(repeats):
                ours.append(_timed(ctx, app, rect, image))
                floor.append(_timed(ctx, minimal, mrect, mimage))
            if None in ours or None in floor:
                figures.append(failed("3.1", name, "ms", "<= 2 x minimal", "a window never reached its drawn state"))
                continue
            ms = [t * 1000 for t in ours]
            fm = median(floor) * 1000
            figures.append(Figure("3.1", name, "ms", "<= 2 x minimal window", ms, median(ms) <= 2 * fm,
                                  f"minimal {fm:.1f} ms; ratio {median(ms) / fm:.2f}"))
        except Exception as e:  # a failure to measure is a failed figure, with its reason
            figures.append(failed("3.1", name, "ms", "<= 2 x minimal window", f"not measured: {e}"))
        finally:
            melova.remove()
    minimal.remove()
    return figures
