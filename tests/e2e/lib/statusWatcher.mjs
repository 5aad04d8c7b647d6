// The panel's side of status icons: the stand-in StatusNotifierWatcher records
// which items register, and an item and its menu are read and clicked over the
// session bus with gdbus, as a panel does.
import { spawn } from "node:child_process";
import path from "node:path";

import { buildDir } from "./app.mjs";
import { processAlive, sh, waitFor } from "./desktop.mjs";

export const watcherBinary = path.join(buildDir, "tests/fixtures/status-watcher/status-watcher");

/** Owns org.kde.StatusNotifierWatcher until stop(); `items` lists the registrations in order. */
export async function startStatusWatcher() {
  const child = spawn(watcherBinary, [], { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  await waitFor(() => /^ready$/m.test(output), { what: "the status watcher to own its name" });
  return {
    items: () => [...output.matchAll(/^registered (\S+) (\S+)$/gm)].map(([, bus, objectPath]) => ({ bus, objectPath })),
    async stop() {
      if (processAlive(child.pid)) child.kill("SIGTERM");
      await exited;
    },
  };
}

/** The process that owns a connection on the session bus. */
export async function pidOfBusName(name) {
  const answer = await sh("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name]);
  return Number(answer.match(/\(uint32 (\d+),\)/)[1]);
}

const call = (bus, objectPath, method, ...args) =>
  sh("gdbus", ["call", "--session", "--dest", bus, "--object-path", objectPath, "--method", method, "--", ...args]);

/** One registered StatusNotifierItem, read as a panel reads it. */
export function statusItem({ bus, objectPath }) {
  const property = (name) => call(bus, objectPath, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name);
  const menuPath = async () => (await property("Menu")).match(/objectpath '([^']+)'/)[1];
  /** The menu's entries, {id, label}, in order (com.canonical.dbusmenu). */
  const entries = async () => {
    const layout = await call(bus, await menuPath(), "com.canonical.dbusmenu.GetLayout", "0", "-1", '["label"]');
    return [...layout.matchAll(/<\((\d+), \{'label': <'([^']*)'>\}/g)].map(([, id, label]) => ({ id: Number(id), label }));
  };
  return {
    /** A string property of the item (Title, IconName, Status…). */
    async text(name) {
      return (await property(name)).match(/^\(<'(.*)'>,\)$/m)[1];
    },
    entries,
    /** A middle click on the icon, as a panel passes it on. */
    async secondaryActivate() {
      await call(bus, objectPath, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0");
    },
    /** Clicks the entry labelled `label`, as a panel does when the user picks it. */
    async click(label) {
      const entry = (await entries()).find((candidate) => candidate.label === label);
      if (!entry) throw new Error(`no menu entry "${label}"`);
      await call(bus, await menuPath(), "com.canonical.dbusmenu.Event", String(entry.id), "clicked", "<0>", "0");
    },
  };
}
