// A local https server for the HTTP client tests. Prints its port, then serves:
//   /inspect…?status=N the request as JSON (method, path, raw headers, body), with status N
//   /echo              the request body, byte for byte
//   /invalid-utf8      bytes that are not UTF-8
//   /redirect          a 302 to /inspect
//   /hang…             takes the request and never answers; prints "hanging QUERY" once it has it
//   /stall             answers the head and part of the body, then sends nothing more
// Usage: node tls_server.mjs CERT KEY
import fs from "node:fs";
import https from "node:https";

const [certFile, keyFile] = process.argv.slice(2);
const server = https.createServer(
  { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) },
  (request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks);
      const url = new URL(request.url, "https://127.0.0.1");
      const route = ["/inspect", "/hang"].find((prefix) => url.pathname.startsWith(prefix)) ?? url.pathname;
      switch (route) {
        case "/inspect":
          response.writeHead(Number(url.searchParams.get("status") ?? "200"), { "Content-Type": "application/json" });
          response.end(
            JSON.stringify({
              method: request.method,
              path: request.url,
              headers: request.rawHeaders,
              body: body.toString("utf8"),
              bytes: body.length,
            }),
          );
          break;
        case "/echo":
          response.writeHead(200, { "Content-Type": "application/octet-stream" });
          response.end(body);
          break;
        case "/invalid-utf8":
          response.writeHead(200);
          response.end(Buffer.from([0x6f, 0x6b, 0xff, 0xfe]));
          break;
        case "/redirect":
          response.writeHead(302, { Location: "/inspect" });
          response.end("moved");
          break;
        case "/hang":
          process.stdout.write(`hanging ${url.search}\n`);
          break;
        case "/stall":
          response.writeHead(200, { "Content-Type": "application/json" });
          response.write('{"choices":[');
          break;
        default:
          response.writeHead(404);
          response.end("not found");
      }
    });
  },
);
server.listen(0, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
process.on("SIGTERM", () => process.exit(0));
