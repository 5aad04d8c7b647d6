import { mountWindow } from "./mount";
import { FloatingWindow } from "./windows/FloatingWindow";

mountWindow(<FloatingWindow />);
