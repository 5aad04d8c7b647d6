import { lazy } from "react";

export { PACKAGE_NAME, PACKAGE_VERSION, about } from "./config";

// Fetched on first open, with its QR code.
export const AboutModal = lazy(() => import("./AboutModal").then((module) => ({ default: module.AboutModal })));
