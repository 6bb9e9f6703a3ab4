// Seeded random notes from a small grammar of Markdown and the vault's own syntax, made to hit the
// corners where two readers of Markdown tend to part: containers inside containers, lazy lines,
// fences of both kinds, markup cutting wiki links apart, escapes and entities, odd line ends.
import { rng } from "../../../../../bench/web-core/fixtures.mjs";

export interface Random {
  /** A whole number in [0, n). */
  below(n: number): number;
  chance(p: number): boolean;
  pick<T>(items: readonly T[]): T;
}

/** The benchmark fixtures' seeded generator, with a pick. */
export function random(seed: number): Random {
  const r = rng(seed);
  return { below: r.below, chance: r.chance, pick: (items) => items[r.below(items.length)]! };
}

const WORDS = ["note", "plan", "idea", "Alpha", "beta", "x", "a", "of", "the", "café", "日本語", "naïve", "😀", "𝔄", "İstanbul", "ß", "1a", "42", "a_b", "a*b", "foo.bar"];

const INLINE: readonly string[] = [
  // wiki links and embeds
  "[[Note]]", "[[Folder/Note.md|Shown]]", "![[image.png]]", "![[photo.png|200]]", "[[Note#Part 2]]", "[[Note#^abc]]",
  "[[#Heading]]", "[[#^id]]", "[[Note#]]", "[[a#b#c]]", "[[ spaced | alias ]]", "[[x|]]", "[[|alias]]", "[[b|c|d]]",
  "[[a] b]]", "[[[x]]]", "[[", "]]", "[[unclosed", "![[", "!![[x]]", "[[my *note*]]", "[[a_b_c]]", "[[a\\_b]]",
  "[[a &amp; b]]", "[[`x`]]", "[[a~~b~~]]", "[[<b>x</b>]]", "[[https://x.y]]", "[[www.a.com]]", "[[a\\|b]]", "[\\[x]]",
  "[[x]](y.md)", "[[x]](", "[[x]]]", "[[x]][y]", "[[x]]#tag", "[[x]]^id",
  // tags
  "#tag", "#a/b-c_d", "#123", "#1a", "#_", "C#", "x#tag", "(#tag)", "#/a", "#a/", "#日本", "#café", "#Idea", "#a#b", "#😀",
  "\\#esc", "&#35;ent", "##double", "#",
  // Markdown links and images
  "[x](a.md)", "[x](My%20Note.md)", "[x](#Intro)", "[x](#)", "[x](https://example.com/a.md)", "[x](mailto:a)",
  "[x](C:notes.md)", "[x](<with space.md>)", "[x](a.md \"Title\")", "[x](a.md 'T')", "[x](a.md (T))", "[x](note.md#^blk)",
  "[x](note.md#)", "[x](100%.md)", "[x](a%2Fb.md)", "[x](a\\_b.md)", "[**bold** `code`](a.md)", "[see [[In]] here](a.md)",
  "[x](", "[x](b c)", "[x](<b)", "[x]( a.md )", "[x](a(b)c.md)", "[x](a.md", "[x][ref]", "[ref]", "[ref][]", "[x][nope]",
  "[^1]", "[^nope]", "![alt](p.png)", "![[[alt]]](p.png)", "![x", "[a [b](c.md) d](e.md)", "[a](b.md)[c](d.md)",
  "[x]\n(a.md)", "[see www.example.com](a.md)", "[&amp;](a&amp;b.md)", "[x](a&#32;b.md)", "[x](%E0%A4%A.md)",
  // emphasis and strikethrough
  "*em*", "**strong**", "_u_", "__uu__", "***both***", "~~del~~", "~~~three", "~single~", "*", "**", "_", "a_b_c", "*a **b* c**",
  "*[[x]]*", "**#tag**", "_[[a_b]]_", "*a\nb*",
  // code spans
  "`code`", "``a ` b``", "`", "``", "`[[in code]] #code`", "` padded `", "`a\nb`",
  // escapes and entities
  "\\*", "\\[", "\\]", "\\\\", "\\!", "\\&", "\\a", "&amp;", "&copy;", "&#35;", "&#x23;", "&nosuch;", "&#0;", "&#xD800;", "&#1114112;",
  "&am", "&;",
  // autolinks and raw HTML
  "<https://x.com>", "<a@b.co>", "www.example.com/path)", "https://x.com/#tag", "https://x.com/[[a]]", "a@b.com", "x_y@b.c",
  "mailto:x@y.z", "xmpp:a@b.c/res", "http://a.b.c/d_e?f=g.", "www.a_b.com", "<span>", "</span>", "<b>x</b>", "<!-- c -->",
  "<!-- open", "<!-->", "<!--->", "<?pi?>", "<!DOCTYPE x>", "<![CDATA[x]]>", "<a href=\"x [[y]]\">", "< notag>", "<a\nb>",
  // block ids and odd characters
  "^blk-1", "^id", "^bad_id", "^", "|", ":", "!", "(", ")", "]", "[", "\\", "&", "<", ">", "\t", "\u00a0", "\u3000",
];

function word(r: Random): string {
  return r.pick(WORDS);
}

/** A stretch of inline text: words and constructs joined by spaces, sometimes glued together. */
function inline(r: Random, atoms = 1 + r.below(8)): string {
  let out = "";
  for (let i = 0; i < atoms; i++) {
    const piece = r.chance(0.45) ? r.pick(INLINE) : word(r);
    out += i === 0 ? piece : (r.chance(0.8) ? " " : "") + piece;
  }
  if (r.chance(0.1)) out += r.pick(["  ", " ", "\\", " ^end-id", " ^x", "   "]);
  return out;
}

function lines(r: Random, count: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < count; i++) {
    const indent = r.chance(0.15) ? " ".repeat(1 + r.below(5)) : r.chance(0.05) ? "\t" : "";
    out.push(indent + inline(r));
  }
  return out;
}

const FENCES = ["```", "~~~", "````", "~~~~", "``", "```js", "~~~ info with `tick`", "``` a`b"];
const HTML_BLOCKS = [
  "<div>\n[[html block]] #tag\n</div>",
  "<div>\n\n[[after blank]]",
  "<!-- comment [[x]]\nstill -->",
  "<!-- unclosed\n[[x]]",
  "<script>\n[[x]]\n</script>",
  "<pre>\n#tag\n</pre> after",
  "<?php [[x]] ?>",
  "<!X decl\n>",
  "<![CDATA[\n[[x]]\n]]>",
  "</a>",
  "<custom-tag attr=\"x\">",
  "<span>inline [[start]]</span>",
  "<table><tr><td>[[x]]</td></tr></table>",
];

const YAML: readonly string[] = [
  "title: Plan\ncreated: 2024-05-03",
  "tags: a, b c",
  "tags: [x, '#y', 3]",
  "tags: [a+b]",
  "tags:\n  - one\n  - two",
  "tags:\n- one\n- '#two'",
  "tag: single\naliases: My Note",
  "aliases: [My Note, Other]",
  "aliases:\n  - First One\n  - Second",
  "alias: '  padded  '",
  "- a",
  "hello",
  "a: [",
  "a: 1\na: 2",
  "a: true\nb: null\nc: ~\nd: 1.5\ne: 0x1F\nf: .inf\ng: -3",
  "title: \"quoted: yes\"",
  "title: a # comment",
  "title: https://x.com/a",
  "title: 12:30",
  "key: value\n  continued",
  "list: []\nempty:",
  "nested:\n  a: 1",
  "tags: [a, , b]",
  "tags: [a, b,]",
  "a:\tb",
  "t: café",
  "t: —dash",
  "tags: #notacomment",
  "Title: x\ntitle: y",
  "null: x",
  "true: x",
  "a: &x 1\nb: *x",
  "",
  "   ",
];

function frontmatter(r: Random): string {
  const yaml = r.pick(YAML);
  const close = r.chance(0.9) ? "---" : r.pick(["--- ", "----", "...", ""]);
  return `---\n${yaml}\n${close}\n`;
}

function table(r: Random): string[] {
  const cols = 1 + r.below(4);
  const row = (n: number) => {
    const cells = Array.from({ length: n }, () => (r.chance(0.3) ? r.pick(["[[Cell]]", "#cell", "a \\| b", "`|`", "[[a|b]]", ""]) : inline(r, 1 + r.below(2))));
    const lead = r.chance(0.7) ? "| " : "";
    const trail = r.chance(0.7) ? " |" : "";
    return lead + cells.join(" | ") + trail;
  };
  const out = [row(cols)];
  const delim = Array.from({ length: r.chance(0.85) ? cols : cols + 1 }, () => r.pick(["---", ":--", "--:", ":-:", "-"]));
  out.push((r.chance(0.7) ? "|" : "") + delim.join("|") + (r.chance(0.5) ? "|" : ""));
  for (let i = r.below(4); i > 0; i--) out.push(row(r.chance(0.8) ? cols : 1 + r.below(5)));
  return out;
}

/** One block (or a few lines that form one), as lines without their container prefix. */
function block(r: Random, depth: number): string[] {
  const kind = r.below(depth > 3 ? 12 : 17);
  switch (kind) {
    case 0:
    case 1:
    case 2:
      return lines(r, 1 + r.below(4));
    case 3: {
      const level = 1 + r.below(7);
      const closing = r.chance(0.3) ? " " + "#".repeat(1 + r.below(3)) : "";
      return [(r.chance(0.1) ? " ".repeat(r.below(4)) : "") + "#".repeat(level) + (r.chance(0.9) ? " " : "") + inline(r) + closing];
    }
    case 4:
      return [...lines(r, 1 + r.below(2)), r.pick(["===", "---", "=", "- - -", "  ===  ", "===x"])];
    case 5: {
      const fence = r.pick(FENCES);
      const body = lines(r, r.below(3)).concat(r.chance(0.2) ? [fence.slice(0, 3)] : []);
      const closer = r.chance(0.8) ? [fence.replace(/[^`~]/g, "").slice(0, 3 + r.below(2))] : [];
      return [fence, ...body, ...closer];
    }
    case 6:
      return lines(r, 1 + r.below(3)).map((l) => (r.chance(0.8) ? "    " : "\t") + l);
    case 7:
      return r.pick(HTML_BLOCKS).split("\n");
    case 8:
    case 9: {
      // A block quote: its inner blocks behind ">" markers, sometimes lazy, sometimes a callout.
      const inner: string[] = [];
      if (r.chance(0.4)) {
        inner.push(r.pick(["[!note]", "[!Warning]- Careful now", "[!TIP]+", "[!info]\ttabbed  ", "[! note]", "[!x]y", "**[!note]**"]) + (r.chance(0.5) ? " " + inline(r, 2) : ""));
      }
      for (let n = 1 + r.below(3); n > 0; n--) {
        inner.push(...block(r, depth + 1));
        if (r.chance(0.5)) inner.push("");
      }
      return inner.map((l, i) => (i > 0 && r.chance(0.1) ? l : r.pick(["> ", ">", ">  ", " > "]) + l));
    }
    case 10:
    case 11: {
      // A list: items with markers, continuation lines, nested blocks, task boxes.
      const ordered = r.chance(0.35);
      const out: string[] = [];
      let n = 1 + r.pick([0, 1, 9, 99, 123456789]);
      const bullet = r.pick(["-", "*", "+"]);
      for (let items = 1 + r.below(4); items > 0; items--) {
        const marker = ordered ? `${n++}${r.pick([".", ")"])}` : r.chance(0.9) ? bullet : r.pick(["-", "*", "+"]);
        const pad = " ".repeat(1 + r.below(r.chance(0.1) ? 6 : 2));
        const task = r.chance(0.3) ? r.pick(["[ ] ", "[x] ", "[X] ", "[ ]", "[y] "]) : "";
        const body = block(r, depth + 1);
        const indent = " ".repeat(marker.length + pad.length);
        out.push(marker + pad + task + (body[0] ?? ""));
        for (const l of body.slice(1)) out.push((r.chance(0.85) ? indent : r.chance(0.5) ? "  " : "") + l);
        if (r.chance(0.3)) out.push("");
      }
      return out;
    }
    case 12:
      return table(r);
    case 13: {
      const label = r.pick(["1", "note", "a b", "1"]);
      return [`[^${label}]: ${inline(r)}`, ...(r.chance(0.5) ? ["    " + inline(r)] : []), ...(r.chance(0.3) ? ["", "    " + inline(r)] : [])];
    }
    case 14:
      return [
        r.pick(["[ref]: note.md", "[ref]: <a b.md> \"Title\"", "[Ref]:\n  other.md\n  'multi\nline'", "[ref]: note.md 'bad", "[x]:", "[ref]: a.md\ntext after"]),
      ].flatMap((l) => l.split("\n"));
    case 15:
      return [r.pick(["---", "***", "___", "- - -", " * * *", "--", "-- -"])];
    default:
      return [""];
  }
}

/** A random note; the same seed always gives the same text. */
export function randomNote(seed: number): string {
  const r = random(seed);
  const out: string[] = [];
  if (r.chance(0.3)) out.push(frontmatter(r));
  for (let n = 1 + r.below(10); n > 0; n--) {
    out.push(block(r, 0).join("\n"));
    out.push(r.chance(0.7) ? "\n\n" : "\n");
  }
  let text = out.join("");
  if (r.chance(0.1)) text = text.replace(/\n/g, "\r\n");
  else if (r.chance(0.05)) text = text.replace(/\n/g, "\r");
  else if (r.chance(0.05)) text = text.replace(/\n/g, () => (r.chance(0.5) ? "\r\n" : "\n"));
  // A few notes get random characters cut out or pasted in, for structures no grammar plans for.
  if (r.chance(0.2)) {
    const chars = "[]()!#^|*_~`<>&\\\n >-:=";
    for (let n = 1 + r.below(6); n > 0; n--) {
      const at = r.below(text.length + 1);
      text = r.chance(0.5) ? text.slice(0, at) + r.pick([...chars]) + text.slice(at) : text.slice(0, at) + text.slice(at + 1);
    }
  }
  return text;
}
