import { mountWindow } from "./mount";
import { MainWindow } from "./windows/MainWindow";

export function showMainWindow(): void {
  mountWindow(<MainWindow />);
}
