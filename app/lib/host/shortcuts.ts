import { shortcutSetPaused } from "./protocol";
import { call } from "./transport";

export const shortcuts = {
  /**
   * Pauses every shortcut, the presses of `parlevo --capture` included, so the keys pressed reach
   * this page (true); ends the pause (false). The main window's alone; the host ends it itself
   * when that window closes.
   */
  setPaused: (paused: boolean) => call(shortcutSetPaused, { paused }).then(() => undefined),
};
