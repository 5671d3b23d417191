#!/usr/bin/python3
"""A program's windows as a screen reader meets them, through AT-SPI (pyatspi).

atspi_tree.py PID
    prints the accessible objects of the application of process PID, one a
    line, tab-separated: depth, role, name, description, states (sorted,
    comma-separated), extents on the screen (x,y,width,height), action names
    (comma-separated). What the web page holds is left out.
atspi_tree.py PID do NAME ACTION
    runs the action named ACTION of the first object named NAME.

Exit status 2 while the registry does not know the application (yet), 3 when
no object has that name or action.
"""
import sys

import pyatspi

# The page's own objects: its content is the engine's, not the window's.
PAGE_ROLES = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME, pyatspi.ROLE_EMBEDDED}


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def walk(obj, depth=0):
    yield depth, obj
    if obj.getRole() in PAGE_ROLES:
        return
    for child in obj:
        if child is not None:
            yield from walk(child, depth + 1)


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def line(depth, obj):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    try:
        box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = f"{box.x},{box.y},{box.width},{box.height}"
    except NotImplementedError:
        extents = ""
    return "\t".join([str(depth), obj.getRoleName(), obj.name or "", obj.description or "",
                      ",".join(states), extents, ",".join(actions(obj))])


def main(argv):
    app = application(int(argv[1]))
    if app is None:
        return 2
    if len(argv) == 5 and argv[2] == "do":
        for _, obj in walk(app):
            if obj.name == argv[3] and argv[4] in actions(obj):
                obj.queryAction().doAction(actions(obj).index(argv[4]))
                return 0
        return 3
    for depth, obj in walk(app):
        print(line(depth, obj))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
