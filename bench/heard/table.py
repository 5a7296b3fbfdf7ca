"""Figures with their target and verdict, and the table that shows them.

A figure that could not be measured is a failure with its reason, never a pass."""

import statistics


class Figure:
    """info: a row shown for comparison only (another program's figure), with no verdict of its own."""

    def __init__(self, fid, name, unit, target, values, passed, comparison="", reason="", info=False):
        self.fid, self.name, self.unit, self.target = fid, name, unit, target
        self.values = [v for v in values if v is not None]
        self.comparison = comparison
        self.reason = reason
        self.info = info and bool(self.values)
        self.passed = True if self.info else (bool(passed) if self.values else False)
        if not self.values and not self.reason:
            self.reason = "not measured"

    @property
    def median(self):
        return statistics.median(self.values) if self.values else None

    def cells(self):
        fmt = lambda v: f"{v:.4g}" if abs(v) < 1e5 else f"{v:.0f}"
        if not self.values:
            return [self.fid, self.name, "-", "-", self.unit, self.target, self.reason, "FAIL"]
        spread = f"{fmt(min(self.values))}-{fmt(max(self.values))}" if len(self.values) > 1 else "-"
        return [self.fid, self.name, fmt(self.median), spread, self.unit, self.target, self.comparison,
                "info" if self.info else "PASS" if self.passed else "FAIL"]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def failed(fid, name, unit, target, reason):
    return Figure(fid, name, unit, target, [], False, reason=reason)


def render(figures):
    head = ["figure", "what", "median", "min-max", "unit", "target", "comparison (same run)", "verdict"]
    rows = [head] + [f.cells() for f in figures]
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(head))]
    lines = [" | ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]
    lines.insert(1, "-" * len(lines[0]))
    return "\n".join(lines)


def render_grid(head, rows):
    """A plain table of text cells, the first row its head."""
    rows = [head] + rows
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(head))]
    lines = [" | ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]
    lines.insert(1, "-" * len(lines[0]))
    return "\n".join(lines)
