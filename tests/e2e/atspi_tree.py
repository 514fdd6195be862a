#!/usr/bin/python3
"""Reads a program's windows through AT-SPI, as a screen reader does, and prints what it finds.

Usage: atspi_tree.py PID SECONDS
Waits up to SECONDS for the program with process id PID to show on the accessibility bus with a
named control, then prints one line per accessible object, tab-separated:
    object  ROLE  NAME  DESCRIPTION
and, for each table, its first rows' cells:
    cell  ROW  COLUMN  TEXT
Exits 1 when the program never showed.
"""
import sys
import time

import pyatspi


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def named_controls(node, depth=0):
    """How many objects under node carry a name (the window is built once they do)."""
    count = 1 if node.name else 0
    if depth < 6:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and child.getRoleName() != "table cell":
                count += named_controls(child, depth + 1)
    return count


def walk(node, out, depth=0):
    role = node.getRoleName()
    out.append("\t".join(["object", role, node.name or "", node.description or ""]))
    if role == "table":
        table = node.queryTable()
        for row in range(min(table.nRows, 5)):
            for column in range(table.nColumns):
                cell = table.getAccessibleAt(row, column)
                out.append("\t".join(["cell", str(row), str(column), cell.name if cell else ""]))
        return
    if depth < 8:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out, depth + 1)


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    deadline = time.monotonic() + seconds
    app = None
    while time.monotonic() < deadline:
        app = find_app(pid)
        if app is not None and named_controls(app) > 10:
            break
        app = None
        time.sleep(0.1)  # polling the bus for the program to register; the deadline bounds it
    if app is None:
        print("the program with pid %d never showed on the accessibility bus" % pid, file=sys.stderr)
        return 1
    out = []
    walk(app, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
