import { callShell } from "./transport";

export interface HttpRequest {
  method: "POST" | "GET";
  url: string;
  headers: Record<string, string>;
  body: string;
}

export interface HttpResponse {
  status: number;
  body: string;
}

export const http = {
  /**
   * One request through the host's HTTPS client; rejects with its message when no answer
   * arrives. With an `id`, `cancel(id)` can end it early.
   */
  request: (request: HttpRequest, id?: string) =>
    callShell<HttpResponse>("http.request", id === undefined ? { ...request } : { ...request, id }),
  /** Ends this window's running request `id`; true when one was still running. */
  cancel: (id: string) => callShell<boolean>("http.cancel", { id }),
};
