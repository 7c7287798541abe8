#!/usr/bin/python3
"""What a screen reader sees of a running program, through pyatspi.

atspiprobe.py tree PID [SETTLE_MS [COMMAND...]]
    Waits for the application of process PID in the accessibility
    registry's desktop, listens to its events, runs COMMAND (xdotool, say)
    to its end, lets the events settle for SETTLE_MS, then prints
    one tab-separated line per event and per node of the application's
    tree, depth first:
      event  TYPE  ROLE  NAME  DETAIL1  DETAIL2  DATA
      node   DEPTH  ROLE  NAME  STATES  RELATIONS  ACTIONS  TEXT  CARET  SELECTIONS  EXTENTS
    After each node with a text, a line of what the Text methods read of it:
      reads  ROLE  SPAN...  CHARACTER  RUN  CHARACTER-EXTENTS  RANGE-EXTENTS
    the SPANs TEXT@START-END for the character at, before and after offset
    1, before 0 and at 9, the line at, before and after 1, the character
    string at 4; CHARACTER the one at 2, RUN START-END the attribute run at
    1, the extents of character 0 and of the range 0-2 on the screen.
    With COMMAND "click NAME" it does the "click" action of the push
    button named NAME instead, and prints nothing.
    STATES and ACTIONS are comma-separated; RELATIONS are TYPE:TARGET,...;
    SELECTIONS are START-END,... in characters; EXTENTS X,Y,WIDTH,HEIGHT on
    the screen.
atspiprobe.py launch SETTLE_MS PROGRAM...
    The same for a program that it starts itself, listening from before
    the start; the program is ended after.
atspiprobe.py connections PID
    Prints "session N" and "accessibility N": how many connections process
    PID holds on the session bus and on the accessibility bus.

Exits 1 with a line on standard error when the application never shows.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.005)


def find_application(pid, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                pass
        pump(0.05)
    return None


def clean(text):
    return str(text).replace("\t", " ").replace("\n", " ")


def states(node):
    return ",".join(sorted(pyatspi.stateToString(s) for s in node.getState().getStates()))


def relations(node):
    parts = []
    for relation in node.getRelationSet():
        kind = relation.getRelationType().value_nick
        for i in range(relation.getNTargets()):
            parts.append("%s:%s" % (kind, clean(relation.getTarget(i).name)))
    return ",".join(parts)


def text_fields(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return ["", "", ""]
    spans = [text.getSelection(i) for i in range(text.getNSelections())]
    return [
        clean(text.getText(0, -1)),
        str(text.caretOffset),
        ",".join("%d-%d" % span for span in spans),
    ]


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    return ",".join(action.getName(i) for i in range(action.nActions))


def extents(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return ""
    return "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height)


def text_reads(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    char, line = pyatspi.TEXT_BOUNDARY_CHAR, pyatspi.TEXT_BOUNDARY_LINE_START
    spans = [text.getTextAtOffset(1, char), text.getTextBeforeOffset(1, char),
             text.getTextAfterOffset(1, char), text.getTextBeforeOffset(0, char),
             text.getTextAtOffset(9, char), text.getTextAtOffset(1, line),
             text.getTextBeforeOffset(1, line), text.getTextAfterOffset(1, line),
             text.getStringAtOffset(4, pyatspi.TEXT_GRANULARITY_CHAR)]
    character = text.getCharacterAtOffset(2)
    run = text.getAttributeRun(1)
    boxes = [text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS),
             text.getRangeExtents(0, 2, pyatspi.DESKTOP_COORDS)]
    return (["%s@%d-%d" % (clean(span[0]), span[1], span[2]) for span in spans]
            + [chr(character) if character else "", "%d-%d" % (run[1], run[2])]
            + ["%d,%d,%d,%d" % tuple(box) for box in boxes])


def print_tree(node, depth=0):
    fields = ["node", str(depth), node.getRoleName(), clean(node.name), states(node),
              relations(node), actions(node)] + text_fields(node) + [extents(node)]
    print("\t".join(fields))
    reads = text_reads(node)
    if reads is not None:
        print("\t".join(["reads", node.getRoleName()] + reads))
    for i in range(node.childCount):
        print_tree(node.getChildAtIndex(i), depth + 1)


def find_button(node, name):
    if node.getRoleName() == "push button" and node.name == name:
        return node
    for i in range(node.childCount):
        found = find_button(node.getChildAtIndex(i), name)
        if found is not None:
            return found
    return None


def tree(pid, settle_ms, command, program=None):
    events = []

    def heard(event):
        try:
            if event.source.get_process_id() != pid:
                return
            role = event.source.getRoleName()
            name = event.source.name
        except GLib.Error:
            return
        data = event.any_data
        if isinstance(data, pyatspi.Accessible):
            data = data.name
        events.append(["event", event.type, role, clean(name), str(event.detail1),
                       str(event.detail2), clean(data if data is not None else "")])

    kinds = ["object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
             "object:state-changed", "object:children-changed", "object:property-change",
             "focus:", "window:"]
    pyatspi.Registry.registerEventListener(heard, *kinds)
    pump(0.2)
    if program is not None:
        pid = subprocess.Popen(program).pid
    app = find_application(pid)
    if app is None:
        sys.exit("no accessible application for process %d" % pid)
    if command[:1] == ["click"]:
        button = find_button(app, command[1])
        if button is None or not button.queryAction().doAction(0):
            sys.exit("no button %s to click" % command[1])
        # The command runs and the program ends: nothing is left to read.
        return
    elif command:
        process = subprocess.Popen(command)
        while process.poll() is None:
            pump(0.01)
    pump(settle_ms / 1000)
    for event in events:
        print("\t".join(event))
    print_tree(app)
    if program is not None:
        os.kill(pid, 15)


def connections(pid):
    def count(address):
        bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        def call(member, argument):
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", member, argument, None,
                                  Gio.DBusCallFlags.NONE, 2000, None)
            return reply.unpack()[0]

        held = 0
        for name in call("ListNames", None):
            if not name.startswith(":"):
                continue
            try:
                if call("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,))) == pid:
                    held += 1
            except GLib.Error:
                pass
        return held

    session = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    print("session %d" % count(session))
    bus = Gio.DBusConnection.new_for_address_sync(
        session,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    address = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                            None, Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    print("accessibility %d" % count(address))


def main():
    mode, pid = sys.argv[1], int(sys.argv[2])
    if mode == "connections":
        connections(pid)
    elif mode == "launch":
        tree(0, pid, [], sys.argv[3:])
    else:
        settle = int(sys.argv[3]) if len(sys.argv) > 3 else 0
        tree(pid, settle, sys.argv[4:])


if __name__ == "__main__":
    main()
