// Texts on which the editor's dialect and the note parser must find the same wiki links, embeds
// and tags: what the editor draws as a link or a tag is what the index counts as one.
export const DIALECT_TEXTS: readonly string[] = [
  "#tag and #2024-plan",
  "#123 a#b #a/ #/a C# x#tag",
  "(#tag) text #a/b-c_d #1a #_",
  "#Idea and #Idea",
  "#Ünïcode_ß #日本",
  "[[Note]]#tag",
  "[[Note]] [[Folder/Note.md|Shown]] ![[image.png]]",
  "[[Note#Part 2]] [[Note#^abc]] [[#Heading]] [[#^id]] [[Note#]] [[a#b#c]]",
  "[[a|b]] ![[photo.png|200]] [[|alias]] [[b|c|d]]",
  "[[a] and [[a]]] [[x]]]",
  "a [[my *note*]] b [[a*b]] [[a_b]] [[a\\_b]] [[a &amp; b]]",
  "[[`x`]] [[a~~b~~]] [[<b>x</b>]] [[https://x.y]] [[www.a.com]]",
  "`[[code]] #code` and [[real]] #real",
  "```\n[[fenced]] #fenced\n```\n",
  "<span>[[html]]</span> #after",
  "| [[cell]] | #cell |\n| --- | --- |\n| x | y |",
  "- [[item]] #item\n> [[quote]] #quote",
  "# Heading [[in]] #heading",
  "para [[one]]\nsecond line #two\nthird [[three]]",
  "[[link]] inside text, [x](Note.md) and #end.",
  "==hl [[x]]== %%note [[y]] #hidden%% $math$ #z",
  "[[==a==]] [[%%a%%]] [[a $b$ c]]",
];

/**
 * Where the two readings differ on purpose: the editor draws a wiki link only on one line, never
 * an empty one, never one holding "["; inside math it draws math.
 */
export const DIALECT_DIFFERENCES: readonly { text: string; editor: string[]; parser: string[] }[] = [
  { text: "[[a\nb]]", editor: [], parser: ["[[a\nb]]"] },
  { text: "[[]]", editor: [], parser: ["[[]]"] },
  { text: "[[a[b]]", editor: [], parser: ["[[a[b]]"] },
  { text: "$[[x]]$", editor: [], parser: ["[[x]]"] },
];
