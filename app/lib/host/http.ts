import { httpChunkEvent } from "./protocol";
import { callShell, onHostEvent } from "./transport";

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

function isChunkOf(id: string, payload: unknown): payload is { id: string; chunk: string } {
  if (typeof payload !== "object" || payload === null) return false;
  const { id: of, chunk } = payload as Record<string, unknown>;
  return of === id && typeof chunk === "string";
}

export const http = {
  /**
   * One request through the host's HTTPS client; rejects with its message when no answer
   * arrives. With an `id`, `cancel(id)` can end it early.
   */
  request: (request: HttpRequest, id?: string) =>
    callShell<HttpResponse>("http.request", id === undefined ? { ...request } : { ...request, id }),
  /**
   * The same, and while a success answer arrives `onChunk` gets its text piece by piece, in
   * order; pieces are for show, the settled answer still holds the whole body.
   */
  stream: async (request: HttpRequest, id: string, onChunk: (chunk: string) => void): Promise<HttpResponse> => {
    const stop = onHostEvent(httpChunkEvent, (payload) => {
      if (isChunkOf(id, payload)) onChunk(payload.chunk);
    });
    try {
      return await callShell<HttpResponse>("http.request", { ...request, id, stream: true });
    } finally {
      stop();
    }
  },
  /** Ends this window's running request `id`; true when one was still running. */
  cancel: (id: string) => callShell<boolean>("http.cancel", { id }),
};
