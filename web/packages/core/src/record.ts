// What every reader of outside data (server answers, stored settings, files) checks first.

/** A plain object whose fields can be read by name: not null, not a list. */
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
