#!/usr/bin/python3
"""Reads one running program's window over the accessibility bus (AT-SPI),
as a screen reader does, and prints what a player cannot use there.

Started by `kivtool a11y --bus` for each row it shows, with the program's
process id. Run it with Debian's /usr/bin/python3 (python3-pyatspi).

Each problem is one line "ROLE WHERE: what", WHERE being the names of the
nearest named parents. Exit 0 when the walk found nothing, 1 when it found
something, 3 when the program is not on the bus.

--dump prints every shown node instead, one per line, indented.
--focus-log SECONDS prints "focus ROLE NAME" for each focus event of the
program and "announce TEXT" for each outcome said (a notification coming to
show) for that long (the caller presses the keys meanwhile); a line
"listening" on standard output says when the listener is in place, and "mark
N" when a part was named "MARK N/..." (all before it was heard).
"""
import os
import sys
import time

import pyatspi

# Views whose content a screen reader reads through their children, a value
# or a text; empty, they say nothing.
VIEWS = {"panel", "filler", "unknown", "tree", "tree table", "table", "list", "list box", "canvas", "chart",
         "layered pane", "scroll pane", "viewport", "page tab list", "section", "drawing area"}

# The items of a view: the view has the keyboard focus when one of them has.
ITEMS = {"table cell", "list item", "tree item", "column header", "row header"}

# The name of the part the caller shows once it has done all it does.
MARK = "kivtool mark"


def find_app(pid, wait_s=20.0):
    end = time.monotonic() + wait_s
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application going away under us
                continue
        time.sleep(0.2)
    return None


def states(node):
    s = node.getState()
    return {name: s.contains(getattr(pyatspi, "STATE_" + name.upper()))
            for name in ("focusable", "showing", "visible", "focused")}


def value_of(node):
    try:
        v = node.queryValue()
        return "%g" % v.currentValue
    except NotImplementedError:
        return None


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return None


def labelled(node):
    for rel in node.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY and rel.getNTargets() > 0:
            return True
    return False


def where(path):
    named = [p for p in path if p]
    return " > ".join(named[-2:]) if named else "(window)"


def check(node, path, out, parent_focused=False):
    role = node.getRoleName()
    st = states(node)
    if not st["showing"] or not st["visible"]:
        return
    name = (node.name or "").strip()
    # An item that says it has the focus while its view has not: a screen
    # reader would read it though the keyboard is on another control.
    if st["focused"] and role in ITEMS and not parent_focused:
        out.append("%s %s %r: focused while the keyboard is elsewhere" % (role, where(path), name))
    if st["focusable"]:
        text = text_of(node)
        value = value_of(node)
        if role == "combo box":
            # A box read by the choice it shows says nothing of what it is for.
            if not name or named_by_choice(node):
                out.append("%s %s: read only as its choice %r" % (role, where(path), name))
            elif not choice_heard(node):
                out.append("%s %s %r: its choice is not on the bus (no text, no selected item)" % (role, where(path),
                                                                                                  name))
        elif role == "frame" and path and not (node.description or "").strip():
            # A frame says its name and nothing of what it holds.
            out.append("%s %s %r: read as a bare frame" % (role, where(path), name))
        elif not name and role not in ("text", "password text", "page tab list", "list item", "table cell",
                                       "tree item", "label"):
            out.append("%s %s: no name" % (role, where(path)))
        elif role in ("text", "password text") and not name and not labelled(node):
            out.append("%s %s: no name" % (role, where(path)))
        elif role == "label" and not name and not (text or "").strip():
            out.append("%s %s: empty stop" % (role, where(path)))
        if role in VIEWS and node.childCount == 0 and value is None and not (text or "").strip():
            out.append("%s %s %r: silent (no children, value or text)" % (role, where(path), name))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        # A box's list is read through the box; the line of an editable box
        # is a stop of its own.
        if child is not None and not (role == "combo box" and child.getRoleName() in ("list", "menu")):
            check(child, path + [name], out, st["focused"])


def named_by_choice(node):
    # A box with a name of its own names itself differently from every
    # choice in its list; one named by a choice matches a list item.
    choices = set()
    for i in range(node.childCount):
        lst = node.getChildAtIndex(i)
        if lst is None:
            continue
        for j in range(min(lst.childCount, 200)):
            item = lst.getChildAtIndex(j)
            if item is not None:
                choices.add((item.name or "").strip())
    return (node.name or "").strip() in choices


def choice_heard(node):
    # What a screen reader reads as a box's choice: its text, else the
    # selected item of its list. A box with nothing to choose has no choice.
    if (text_of(node) or "").strip():
        return True
    items = 0
    for i in range(node.childCount):
        lst = node.getChildAtIndex(i)
        if lst is None or lst.getRoleName() not in ("list", "menu", "list box"):
            continue
        for j in range(min(lst.childCount, 200)):
            item = lst.getChildAtIndex(j)
            if item is None:
                continue
            items += 1
            if item.getState().contains(pyatspi.STATE_SELECTED):
                return True
    return items == 0


def dump(node, depth, out):
    st = states(node)
    if not st["showing"]:
        return
    # f focusable, s showing, v visible, F focused
    flags = "".join(("F" if k == "focused" else k[0]) for k, v in st.items() if v)
    extra = []
    value = value_of(node)
    if value is not None:
        extra.append("value=" + value)
    text = text_of(node)
    if text:
        extra.append("text=%r" % text[:60])
    if labelled(node):
        extra.append("labelled")
    try:
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extra.append("at=%d,%d,%dx%d" % (x, y, w, h))
    except NotImplementedError:
        pass
    out.append("%s%s %r [%s] %s" % ("  " * depth, node.getRoleName(), node.name, flags, " ".join(extra)))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and not (node.getRoleName() == "combo box" and child.getRoleName() in ("list", "menu")):
            dump(child, depth + 1, out)


def focus_log(pid, seconds):
    # A loaded machine can take longer than libatspi's default of 800 ms to
    # answer a question about an object; the event that asked it was then
    # dropped without a word.
    try:
        from gi.repository import Atspi
        Atspi.set_timeout(30000, 60000)
    except Exception:
        pass
    # The object the last focus event named, in the bus's order: a change on
    # it came while it had the focus, however late this walker reads it (by
    # then the keys may have moved the focus on).
    focused = [None]

    def on_focus(event):
        try:
            if event.detail1 == 1 and event.source.get_process_id() == pid:
                src = event.source
                focused[0] = src
                val = value_of(src)
                print("focus %s %r%s" % (src.getRoleName(), src.name, "" if val is None else " value=" + val),
                      flush=True)
        except Exception:
            pass

    # What Qt 6.4 can tell a screen reader of an outcome: an object in the
    # notification role coming to show, which Orca reads out.
    def on_showing(event):
        try:
            src = event.source
            if event.detail1 != 1 or src.get_process_id() != pid:
                return
            if src.getRole() == pyatspi.ROLE_NOTIFICATION:
                # The name as the program has it now: on a loaded machine the
                # bus's cache can still hold the note's earlier text.
                src.clear_cache()
                print("announce %r" % (src.get_name(),), flush=True)
        except Exception:
            pass

    # A change a screen reader speaks on the focused object: its value, its
    # description, its text (a drop-down box's choice) or its selection.
    def on_change(event):
        try:
            src = event.source
            if src.get_process_id() != pid:
                return
            src.clear_cache()
            if src != focused[0] and not src.getState().contains(pyatspi.STATE_FOCUSED):
                return
            kind = event.type.split(":")[-1] if "property-change" in event.type else event.type.split(":")[1]
            if kind == "accessible-value" or kind == "value-changed":
                print("value %s %r value=%s" % (src.getRoleName(), src.name, value_of(src)), flush=True)
            elif kind == "accessible-description":
                print("description %s %r %r" % (src.getRoleName(), src.name, src.description), flush=True)
            elif kind == "text-changed" and event.type.endswith("insert"):
                print("text %s %r %r" % (src.getRoleName(), src.name, text_of(src)), flush=True)
            elif kind == "selection-changed":
                print("selection %s %r" % (src.getRoleName(), src.name), flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    for kind in ("object:property-change:accessible-value", "object:value-changed",
                 "object:property-change:accessible-description", "object:text-changed", "object:selection-changed"):
        pyatspi.Registry.registerEventListener(on_change, kind)
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")

    # The caller's mark, a part renamed "MARK N/...": every event before it
    # has been heard. Name changes are also heard as a screen reader hears
    # them, so that the names read are the current ones (the bus's cache drops
    # a name on its change event).
    #
    # The program sends the bus only the kinds of event someone listens to:
    # it asks the registry for all of them whenever it learns of a new
    # listener. One that sets up its bridge while this walker registers can
    # ask before the last of them and learn of the rest too late (it then
    # hears focus and showing, but no change). So the mark comes as the kind
    # registered last, and until one is heard that listener is registered
    # anew every second, each time telling the program to ask again.
    marked = [False]

    def on_name(event):
        try:
            src = event.source
            if src.get_process_id() != pid:
                return
            name = event.any_data if isinstance(event.any_data, str) else src.name
            if name.startswith(MARK + " "):
                marked[0] = True
                print("mark " + name[len(MARK) + 1:].split("/")[0], flush=True)
        except Exception:
            pass

    name_event = "object:property-change:accessible-name"
    pyatspi.Registry.registerEventListener(on_name, name_event)
    print("listening", flush=True)
    from gi.repository import GLib
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())

    def tell_again():
        if marked[0]:
            return False
        try:
            pyatspi.Registry.deregisterEventListener(on_name, name_event)
            pyatspi.Registry.registerEventListener(on_name, name_event)
        except Exception:  # the registry busy: the next second tries again
            pass
        return True

    GLib.timeout_add(1000, tell_again)

    # Ends with the program: should it end before telling the walker to stop
    # (a crash), the walker would otherwise keep its caller's output open.
    def program_gone():
        try:
            os.kill(pid, 0)
            return True
        except ProcessLookupError:
            pyatspi.Registry.stop()
            return False
        except PermissionError:
            return True

    GLib.timeout_add(500, program_gone)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) < 2 or not argv[1].isdigit():
        print("usage: atspi_walk.py PID [--dump | --focus-log SECONDS]", file=sys.stderr)
        return 2
    pid = int(argv[1])
    if "--focus-log" in argv:
        return focus_log(pid, float(argv[argv.index("--focus-log") + 1]))
    app = find_app(pid)
    if app is None:
        print("the program is not on the accessibility bus", file=sys.stderr)
        return 3
    out = []
    for i in range(app.childCount):
        win = app.getChildAtIndex(i)
        if win is None:
            continue
        if "--dump" in argv:
            dump(win, 0, out)
        else:
            check(win, [], out)
    for line in out:
        print(line)
    return 1 if out and "--dump" not in argv else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
