/**
 * Server-sent events read piece by piece, as the providers stream their
 * answers: lines end with CRLF, LF or CR; `data:` lines of one event are joined
 * with line feeds; a blank line ends the event. Other fields and comments are
 * skipped; an event the stream never ended is not an event.
 */
export class SseReader {
  private pending = "";
  private data: string[] = [];

  /** Reads the next piece of the stream; returns the data of each event it ends. */
  push(piece: string): string[] {
    const events: string[] = [];
    this.pending += piece;
    const lineBreak = /\r\n|\r|\n/g;
    let start = 0;
    for (let found = lineBreak.exec(this.pending); found; found = lineBreak.exec(this.pending)) {
      // A CR that ends the text so far may be the first half of a CRLF.
      if (found[0] === "\r" && lineBreak.lastIndex === this.pending.length) break;
      this.line(this.pending.slice(start, found.index), events);
      start = lineBreak.lastIndex;
    }
    this.pending = this.pending.slice(start);
    return events;
  }

  /** Ends the stream: a CR it ended with ends its line. */
  end(): string[] {
    return this.pending.endsWith("\r") ? this.push("\n") : [];
  }

  private line(line: string, events: string[]): void {
    if (line === "") {
      if (this.data.length > 0) events.push(this.data.join("\n"));
      this.data = [];
      return;
    }
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    if (field !== "data") return;
    const value = colon < 0 ? "" : line.slice(colon + 1);
    this.data.push(value.startsWith(" ") ? value.slice(1) : value);
  }
}

/** The data of every event in a whole stream. */
export function sseEvents(body: string): string[] {
  const reader = new SseReader();
  return [...reader.push(body), ...reader.end()];
}
