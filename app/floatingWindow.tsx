import { mountWindow } from "./mount";
import { FloatingWindow } from "./windows/FloatingWindow";

export function showFloatingWindow(): void {
  mountWindow(<FloatingWindow />);
}
