#!/ usr / bin / python3
"""Prints the accessibility tree of one application as screen readers get it over AT-SPI:
one line per object, "role | name | description | states", indented by depth. With no
application named, prints nothing (the first call only wakes the accessibility bus)."""
import sys

import pyatspi

SHOWN_STATES = (pyatspi.STATE_FOCUSED, pyatspi.STATE_ENABLED)


def walk(acc, depth, out):
    states = acc.getState().getStates()
    named = ",".join(pyatspi.stateToString(s) for s in states if s in SHOWN_STATES)
    out.append("%s%s | %s | %s | %s" % ("  " * depth, acc.getRoleName(), acc.name,
                                        acc.description, named))
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    if len(sys.argv) < 2:
        return
    out = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == sys.argv[1]:
            walk(app, 0, out)
    print("\n".join(out))


main()
