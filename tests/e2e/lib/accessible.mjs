// What a window of the app says, read as a screen reader reads it (AT-SPI,
// through Debian's python3 with gi): for the host's own GTK dialogs, which
// WebDriver cannot see into, and for the pages as the web process offers them.
import { execFile } from "node:child_process";

/** The environment that gives a process the accessibility bridge, which tests/session.sh turns off. */
export const ACCESSIBLE_ENV = { NO_AT_BRIDGE: "0" };

const READ_CONTROLS = `
import json, sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def walk(node, found, depth=0):
    if node is None or depth > 80:
        return found
    states = node.get_state_set()
    found.append({
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "focusable": states.contains(Atspi.StateType.FOCUSABLE),
    })
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), found, depth + 1)
    return found

pid = int(sys.argv[1])
windows = []
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_process_id() != pid:
        continue
    for j in range(app.get_child_count()):
        window = app.get_child_at_index(j)
        if window is not None and window.get_state_set().contains(Atspi.StateType.SHOWING):
            windows.append(walk(window, []))
print(json.dumps(windows))
`;

/**
 * Every shown window of process `pid`, each as the list of its accessible objects in tree
 * order: {role, name, focusable}. The process must run with ACCESSIBLE_ENV.
 */
export function shownWindows(pid) {
  return new Promise((resolve, reject) => {
    execFile("/usr/bin/python3", ["-c", READ_CONTROLS, String(pid)], { encoding: "utf8", maxBuffer: 1 << 24 },
      (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout))));
  });
}

/**
 * The texts of the labels in the window of process `pid` that has a label `heading` (a message
 * dialog's accessible name is its kind, not its title); empty while there is none. The process
 * must run with ACCESSIBLE_ENV.
 */
export async function windowLabels(pid, heading) {
  for (const objects of await shownWindows(pid)) {
    const labels = objects.filter((each) => each.role === "label").map((each) => each.name);
    if (labels.includes(heading)) return labels;
  }
  return [];
}
