export { AboutModal } from "./AboutModal";
export { PACKAGE_NAME, PACKAGE_VERSION, about } from "./config";
