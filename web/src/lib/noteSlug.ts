// The address form of a note: the path without ".md", each segment trimmed, white-space runs as "-".

export function noteSlug(path: string): string {
  const bare = path.replace(/\.md$/i, "");
  return bare
    .split("/")
    .map((segment) => segment.trim().replace(/\s+/gu, "-"))
    .join("/");
}

/** Resolves a slug against the vault's paths; several paths can share one slug, so order decides. */
export function noteFromSlug(slug: string, paths: readonly string[]): string | undefined {
  if (slug === "") return undefined;
  if (paths.includes(slug)) return slug;
  const withExt = `${slug}.md`;
  if (paths.includes(withExt)) return withExt;
  const exact = paths.find((p) => noteSlug(p) === slug);
  if (exact !== undefined) return exact;
  const lower = slug.toLowerCase();
  return paths.find((p) => noteSlug(p).toLowerCase() === lower);
}
