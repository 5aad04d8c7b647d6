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
  /** One request through the host's HTTPS client; rejects with its message when no answer arrives. */
  request: (request: HttpRequest) => callShell<HttpResponse>("http.request", { ...request }),
};
