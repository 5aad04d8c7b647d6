import { useState } from "react";

import { currentWindowLabel, protocol } from "./lib/host";
import { FloatingWindow } from "./windows/FloatingWindow";
import { MainWindow } from "./windows/MainWindow";

/** Picks the window's view by its label before any of that view's hooks run. */
export function App() {
  const [label] = useState(currentWindowLabel);
  return label === protocol.floatingLabel ? <FloatingWindow /> : <MainWindow />;
}
