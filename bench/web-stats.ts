// Statistics of timed samples for the browser benchmarks, the same in their Node drivers and in
// their pages.

/** The sample at percentile `p` of samples sorted in ascending order. */
export function percentile(sorted: readonly number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
}

/** "p50 … p95 … max …" of samples in any order, each shown by `show` (milliseconds to two places by default). */
export function spread(samples: readonly number[], show: (ms: number) => string = (ms) => `${ms.toFixed(2).padStart(7)} ms`): string {
  const sorted = [...samples].sort((a, b) => a - b);
  return `p50 ${show(percentile(sorted, 50))}   p95 ${show(percentile(sorted, 95))}   max ${show(sorted[sorted.length - 1]!)}`;
}
