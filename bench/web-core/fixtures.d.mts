// Types of the seeded fixtures, for the web core's tests that read the benchmark's notes.
export interface Rng {
  below(n: number): number;
  skewed(n: number): number;
  chance(p: number): boolean;
}
export function rng(seed: number): Rng;
export function notePath(index: number, title: string): string;
export function noteText(index: number, titles: readonly string[], options?: { seed?: number; bytes?: number; big?: boolean }): string;
export function vault(options?: { seed?: number; notes?: number; bigNotes?: number; attachments?: number }): { path: string; content?: string }[];
export function bigNote(seed?: number, bytes?: number): string;
export function singleLineNote(seed?: number): string;
export function mergeCase(options?: { lines?: number; edits?: number; seed?: number }): { base: string; local: string; remote: string };
export function notionExport(options?: { files?: number; seed?: number }): { path: string; data: Uint8Array }[];
