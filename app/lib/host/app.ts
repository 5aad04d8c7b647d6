import { callShell } from "./transport";

export const app = {
  getName: () => callShell<string>("app.name"),
  getVersion: () => callShell<string>("app.version"),
  getIdentifier: () => callShell<string>("app.identifier"),
};
