"""3.1 Start-up to the first fully drawn window, against two minimal Qt windows of the same size:
one empty, one that draws four captions in the program's Japanese font (the target's floor).

"Drawn" is seen on the X screen: from the moment the process is started until the window's
pixels equal those of the same window settled (taken from an untimed run first)."""

import time

from programs import Melova, MinimalWindow
from table import Figure, failed, median


def settled_image(screen, app):
    """Where the app's window lies and what it shows once settled (an untimed run)."""
    app.start()
    w = screen.wait_window(app.pid, 60)
    screen.answers_within(w, 60)
    time.sleep(2.0)
    rect = screen.rect(w)
    image = screen.grab(*rect)
    app.quit()
    return rect, image


def timed(screen, app, rect, image, limit=60.0):
    """Seconds from starting the app until its window shows the settled image; None if never."""
    wait_clear(screen, rect, image)
    t0 = time.monotonic()
    app.start()
    w = None
    result = None
    while time.monotonic() - t0 < limit:
        if w is None:
            w = screen.window_of(app.pid)
            continue
        if screen.grab(*rect) == image:
            result = time.monotonic() - t0
            break
    app.quit()
    return result


def wait_clear(screen, rect, image):
    """The last run's window must be gone from the screen before the next is timed."""
    t = time.monotonic()
    while screen.grab(*rect) == image and time.monotonic() - t < 10:
        time.sleep(0.01)


class Started:
    """Adapts a program to start()/quit() without waiting for its window: `wait_window` waits
    for it before it is closed."""

    def __init__(self, program, wait_window):
        self.m, self.wait_window = program, wait_window

    def start(self):
        self.m.start(wait=False)
        self.pid = self.m.pid

    def quit(self):
        self.wait_window()
        self.m.quit()


TARGET = 1.25  # x the window that draws Japanese


def measure(ctx, repeats):
    figures = []
    empty = MinimalWindow(ctx)
    japanese = MinimalWindow(ctx, japanese=True)
    target = f"<= {TARGET:g} x Japanese window"
    for count in (0, 1000, 10000):
        name = f"start-up to drawn window, {count:,} folders"
        melova = Melova(ctx, extra_folders=count)
        try:
            app = Started(melova, lambda m=melova: setattr(m, "window", ctx.screen.wait_window(m.pid)))
            erect, eimage = settled_image(ctx.screen, empty)
            jrect, jimage = settled_image(ctx.screen, japanese)
            rect, image = settled_image(ctx.screen, app)
            ours, floor_empty, floor_japanese = [], [], []
            for _ in range(repeats):
                ours.append(timed(ctx.screen, app, rect, image))
                floor_empty.append(timed(ctx.screen, empty, erect, eimage))
                floor_japanese.append(timed(ctx.screen, japanese, jrect, jimage))
            if None in ours or None in floor_empty or None in floor_japanese:
                figures.append(failed("3.1", name, "ms", target, "a window never reached its drawn state"))
                continue
            ms = [t * 1000 for t in ours]
            fe = median(floor_empty) * 1000
            fj = median(floor_japanese) * 1000
            figures.append(Figure("3.1", name, "ms", target, ms, median(ms) <= TARGET * fj,
                                  f"Japanese window {fj:.1f} ms, ratio {median(ms) / fj:.2f}; "
                                  f"empty window {fe:.1f} ms, ratio {median(ms) / fe:.2f}"))
        except Exception as e:  # a failure to measure is a failed figure, with its reason
            figures.append(failed("3.1", name, "ms", target, f"not measured: {e}"))
        finally:
            melova.remove()
    empty.remove()
    japanese.remove()
    return figures
