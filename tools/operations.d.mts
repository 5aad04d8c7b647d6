export type TypeText = string | Record<string, string>;

export interface OperationRow {
  name: string;
  windows: string[];
  args?: TypeText;
  answer: string;
  doc?: string;
  pending?: boolean;
  deprecated?: string;
}

export interface EventRow {
  name: string;
  windows: string[];
  payload: string;
  doc?: string;
}

export interface OperationTable {
  about?: string[];
  types?: Record<string, TypeText>;
  operations: OperationRow[];
  events?: EventRow[];
}

export const tablePath: string;
export const clientPath: string;
export function checkTable(table: unknown): OperationTable;
export function readTable(file?: string): OperationTable;
export function renderHeader(table: OperationTable): string;
export function renderClient(table: OperationTable): string;
