// Numbers as the person's locale writes them: counts and storage sizes.
import { currentLocale } from "./messages";

export function formatCount(count: number): string {
  return new Intl.NumberFormat(currentLocale()).format(count);
}

const UNITS: ReadonlyArray<readonly [number, string]> = [
  [1024 ** 3, "gigabyte"],
  [1024 ** 2, "megabyte"],
  [1024, "kilobyte"],
];

/** A size in the largest of gigabytes, megabytes and kilobytes (powers of 1024) it reaches, with at most one decimal; bytes below that. */
export function formatBytes(bytes: number): string {
  const [size, unit] = UNITS.find(([step]) => bytes >= step) ?? [1, "byte"];
  return new Intl.NumberFormat(currentLocale(), { style: "unit", unit, unitDisplay: "short", maximumFractionDigits: 1 }).format(bytes / size);
}
