import { mountWindow } from "./mount";
import { MainWindow } from "./windows/MainWindow";

mountWindow(<MainWindow />);
