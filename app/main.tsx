import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";

import "./first-view.css";
import { app } from "./host";

// First view: proves the channel by showing what the host reports about itself.
function App() {
  const [identity, setIdentity] = useState<{ name: string; version: string } | null>(null);
  useEffect(() => {
    Promise.all([app.getName(), app.getVersion()])
      .then(([name, version]) => setIdentity({ name, version }))
      .catch((failure) => console.error("[App] host query failed:", failure));
  }, []);
  return (
    <main style={{ fontFamily: "sans-serif", padding: 24 }}>
      <h1 data-testid="product-name">{identity?.name ?? "…"}</h1>
      <p data-testid="product-version">{identity?.version ?? ""}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
