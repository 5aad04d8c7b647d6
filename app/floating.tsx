import "./global.css";

// The window itself is a chunk of its own, as the main window's is, so the two pages share their common code.
void import("./floatingWindow").then(({ showFloatingWindow }) => showFloatingWindow());
