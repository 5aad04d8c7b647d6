/**
 * Server-sent events read piece by piece, as the providers stream their
 * answers: lines end with CRLF, LF or CR; `data:` lines of one event are joined
 * with line feeds; a blank line ends the event. Other fields and comments are
 * skipped; an event the stream never ended is not an event. Each piece is read
 * once: what came before it is never scanned again.
 */
export class SseReader {
  /** The start of a line whose end has not come yet. */
  private partial = "";
  /** The last piece ended with a CR, whose LF may open the next one. */
  private afterCr = false;
  private data: string[] = [];

  /** Reads the next piece of the stream; returns the data of each event it ends. */
  push(piece: string): string[] {
    const events: string[] = [];
    if (piece === "") return events;
    let start = this.afterCr && piece.startsWith("\n") ? 1 : 0;
    this.afterCr = false;
    const lineBreak = /\r\n|\r|\n/g;
    lineBreak.lastIndex = start;
    for (let found = lineBreak.exec(piece); found; found = lineBreak.exec(piece)) {
      this.line(this.partial + piece.slice(start, found.index), events);
      this.partial = "";
      start = lineBreak.lastIndex;
    }
    this.afterCr = piece.endsWith("\r");
    this.partial += piece.slice(start);
    return events;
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
  return new SseReader().push(body);
}
