// A stand-in for both providers, and for an OpenAI-compatible server, on
// 127.0.0.1, speaking their documented wire formats over TLS with a certificate
// from a CA made for this run (or over plain http, as a local model server
// does). The end-to-end build sends provider requests here when
// PARLEVO_E2E_PROVIDER and PARLEVO_E2E_CA are set (see env()), and trusts the
// CA for an approved server too.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer as createPlainServer } from "node:http";
import { createServer } from "node:https";
import path from "node:path";

import { scratchDir } from "./scratch.mjs";

function makeCertificates() {
  const { dir, remove } = scratchDir("parlevo-fake-provider-");
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: "ignore" });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Parlevo test CA",
    "-keyout", file("ca.key"), "-out", file("ca.pem"));
  openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
    "-keyout", file("server.key"), "-out", file("server.csr"));
  writeFileSync(file("ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
    "-CAcreateserial", "-days", "2", "-extfile", file("ext.cnf"), "-out", file("server.pem"));
  return { remove, ca: file("ca.pem"), key: readFileSync(file("server.key")), cert: readFileSync(file("server.pem")) };
}

export const FAKE_MODELS = ["llama3.2:1b", "qwen3:4b"];

/**
 * The answer both providers give for a rewritten text with token counts (and a server's model list).
 * `atLimit`: the model stopped at its output token limit, `text` being as far as it got.
 */
export function providerAnswer(request, text, usage = { prompt: 12, completion: 8 }, { atLimit = false } = {}) {
  if (request.method === "GET" && request.path.endsWith("/models")) {
    return { status: 200, body: { object: "list", data: FAKE_MODELS.map((id) => ({ id, object: "model", owned_by: "e2e" })) } };
  }
  if (request.path.endsWith("/chat/completions")) {
    return {
      status: 200,
      body: {
        id: "chatcmpl-e2e",
        object: "chat.completion",
        choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: atLimit ? "length" : "stop" }],
        usage: { prompt_tokens: usage.prompt, completion_tokens: usage.completion, total_tokens: usage.prompt + usage.completion },
      },
    };
  }
  return {
    status: 200,
    body: {
      candidates: [{ content: { role: "model", parts: [{ text }] }, finishReason: atLimit ? "MAX_TOKENS" : "STOP" }],
      usageMetadata: {
        promptTokenCount: usage.prompt,
        candidatesTokenCount: usage.completion,
        totalTokenCount: usage.prompt + usage.completion,
      },
    },
  };
}

/** Whether the request asks for the answer as server-sent events. */
export function wantsStream(request) {
  if (request.path.includes(":streamGenerateContent")) return new URL(request.path, "https://x").searchParams.get("alt") === "sse";
  try {
    return JSON.parse(request.body).stream === true;
  } catch {
    return false;
  }
}

/**
 * The answer as the providers stream it: `text` in `pieces`, each its own event, in the
 * documented formats (OpenAI: delta chunks, a finish reason, a usage chunk, [DONE]; Gemini:
 * responses on CRLF lines, finishReason and usage totals on the last). `cutOff`: the stream
 * ends cleanly after the text, without saying it is complete. `atLimit`: the model stopped at
 * its output token limit after the text. `pace(index)`: awaited before event `index` (> 0) is
 * sent, so a test decides when the stream grows.
 */
export function streamedAnswer(
  request,
  pieces,
  { usage = { prompt: 12, completion: 8 }, cutOff = false, atLimit = false, pace } = {},
) {
  const total = usage.prompt + usage.completion;
  if (request.path.endsWith("/chat/completions")) {
    const chunk = (delta, finish = null) => ({
      id: "chatcmpl-e2e",
      object: "chat.completion.chunk",
      choices: [{ index: 0, delta, finish_reason: finish }],
    });
    const events = [chunk({ role: "assistant", content: "" }), ...pieces.map((content) => chunk({ content }))];
    if (!cutOff) {
      events.push(chunk({}, atLimit ? "length" : "stop"));
      events.push({ id: "chatcmpl-e2e", object: "chat.completion.chunk", choices: [],
        usage: { prompt_tokens: usage.prompt, completion_tokens: usage.completion, total_tokens: total } });
      events.push("[DONE]");
    }
    return { status: 200, events, lineEnd: "\n", pace };
  }
  const events = pieces.map((text, index) => {
    const last = index === pieces.length - 1 && !cutOff;
    return {
      candidates: [{ content: { role: "model", parts: [{ text }] }, ...(last ? { finishReason: atLimit ? "MAX_TOKENS" : "STOP" } : {}) }],
      usageMetadata: last
        ? { promptTokenCount: usage.prompt, candidatesTokenCount: usage.completion, totalTokenCount: total }
        : { promptTokenCount: usage.prompt },
    };
  });
  return { status: 200, events, lineEnd: "\r\n", pace };
}

/** Lets a test send a paced stream's events one at a time: pass `pace` to streamedAnswer, call `next()`. */
export function eventPacer() {
  let allowed = 1;
  let wake = () => undefined;
  return {
    pace: async (index) => {
      while (index >= allowed) await new Promise((resolve) => (wake = resolve));
    },
    /** Lets the next event go. */
    next() {
      allowed += 1;
      wake();
    },
  };
}

/**
 * An OpenAI-style stream that never ends, written as fast as the client reads it until it hangs
 * up: "tiny" events of one character each, "text" events of a thousand characters each, or
 * "line": one event whose line never ends. With `upTo` it stops writing after that many bytes
 * and keeps the connection open.
 */
export function endlessAnswer(kind, { upTo = Infinity } = {}) {
  function* pieces() {
    const event = (content) =>
      `data: ${JSON.stringify({ object: "chat.completion.chunk", choices: [{ index: 0, delta: { content } }] })}\n\n`;
    if (kind === "line") {
      yield 'data: {"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"';
      for (;;) yield "a".repeat(16384);
    }
    const batch = kind === "text" ? event("a".repeat(1000)).repeat(16) : event("a").repeat(256);
    for (;;) yield batch;
  }
  function* body() {
    let written = 0;
    for (const piece of pieces()) {
      if (written >= upTo) return;
      written += piece.length;
      yield piece;
    }
  }
  return { status: 200, body: body() };
}

/** Writes each piece once the client took the last one; stops when it hangs up, never ends the answer. */
async function writeEndless(res, { status, body }) {
  res.writeHead(status, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  const hungUp = new Promise((resolve) => res.once("close", resolve));
  for (const piece of body) {
    if (res.destroyed) return;
    if (!res.write(piece)) await Promise.race([new Promise((resolve) => res.once("drain", resolve)), hungUp]);
  }
}

async function writeEvents(res, { status, events, lineEnd, pace }) {
  res.writeHead(status, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  for (const [index, event] of events.entries()) {
    if (index > 0) await pace?.(index);
    if (res.destroyed) return;
    res.write(`data: ${typeof event === "string" ? event : JSON.stringify(event)}${lineEnd}${lineEnd}`);
  }
  res.end();
}

/** `plain`: http instead of https, as a model server on this machine speaks. */
export async function startFakeProvider({ plain = false } = {}) {
  const certificates = makeCertificates();
  const requests = [];
  let respond = (request) => providerAnswer(request, "Rewritten by the fake provider.");

  const handle = (req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", async () => {
      const request = { method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString("utf8") };
      // Set when the client hangs up before it has the whole answer.
      res.on("close", () => (request.abandoned = !res.writableFinished));
      requests.push(request);
      const answer = await respond(request);
      if (answer.events) return writeEvents(res, answer);
      if (typeof answer.body?.next === "function") return writeEndless(res, answer);
      const { status, body } = answer;
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    });
  };
  const server = plain ? createPlainServer(handle) : createServer({ key: certificates.key, cert: certificates.cert }, handle);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();

  return {
    requests,
    /** Where it listens, e.g. "http://127.0.0.1:4711". */
    origin: `${plain ? "http" : "https"}://127.0.0.1:${port}`,
    /**
     * Sets how the next requests are answered: (request) => {status, body}, or a streamedAnswer or
     * an endlessAnswer, or a promise of one (one that never settles: no answer).
     */
    respondWith(handler) {
      respond = handler;
    },
    /** The environment that points the end-to-end build at this server. */
    env() {
      return { PARLEVO_E2E_PROVIDER: `https://127.0.0.1:${port}`, PARLEVO_E2E_CA: certificates.ca };
    },
    async stop() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
      certificates.remove();
    },
  };
}
