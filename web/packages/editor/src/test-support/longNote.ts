/** A long note with every kind of block, front matter first. */
export function longNote(blocks: number): string {
  const out = ["---", "title: Long note", "---", ""];
  for (let i = 0; i < blocks; i++) {
    const kind = [
      [`## Part ${i}`],
      [`Some *text* with [[Note ${i}]], #tag${i}, ==marks== and $x_${i}$.`, `More of it, a [link](https://a.b/${i}).`],
      ["- item one", "- [ ] a task", "  - nested"],
      ["```js", `const x${i} = ${i};`, "```"],
      ["| a | b |", "| --- | --: |", `| ${i} | x |`],
      ["$$", `y = ${i}`, "$$"],
      ["> [!note] Title", "> quoted text"],
      ["1. first", "2. second"],
      ["    indented code", "", "%% a comment %%"],
    ][i % 9]!;
    out.push(...kind, "");
  }
  return out.join("\n");
}
