export { FloatingWindow } from "./FloatingWindow";
