"""Reads a tab bar's accessible tree through AT-SPI, as assistive tools do: one button per tab,
named by its title, the selected one focused, and pressing a button selects its tab."""
import subprocess, sys, time

import pyatspi

program = sys.argv[1]
proc = subprocess.Popen([program, "40"], stdout=subprocess.PIPE, text=True)
assert proc.stdout.readline().strip() == "ready"


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is not None and app.name == "tabbar_window":
                return app
        time.sleep(0.1)
    raise SystemExit("the window's application did not show up on the accessibility bus")


def walk(node, out):
    if node is None:
        return
    out.append(node)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), out)


try:
    app = find_app()
    nodes = []
    walk(app, nodes)
    buttons = [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    names = [b.name for b in buttons]
    assert names == ["Font", "Hamburg", "nono"], names
    focused = [b.name for b in buttons if b.getState().contains(pyatspi.STATE_FOCUSED)]
    assert focused == ["Hamburg"], focused
    action = buttons[2].queryAction()
    assert action.nActions == 1, action.nActions
    action.doAction(0)
    line = proc.stdout.readline().strip()
    assert line == "selected nono", line
    print("ok")
finally:
    proc.kill()
