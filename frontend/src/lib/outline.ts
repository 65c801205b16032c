export interface OutlineHeading {
  level: number;
  text: string;
  line: number;
}

const FENCE_OPEN = /^\s{0,3}(`{3,}|~{3,})/;
const ATX = /^\s{0,3}(#{1,6})(?:\s+(.*?))?\s*$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;
const THEMATIC = /^ {0,3}([-*_])[ \t]*(\1[ \t]*){2,}$/;

/** The headings of a Markdown text, with 1-based line numbers. */
export function parseOutline(text: string): OutlineHeading[] {
  const out: OutlineHeading[] = [];
  let fence: { ch: string; len: number } | null = null;
  let para: string[] = [];
  let paraLine = 0;
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const n = i + 1;
    if (fence) {
      const t = line.trim();
      if (t.length >= fence.len && t === fence.ch.repeat(t.length)) fence = null;
      continue;
    }
    const f = FENCE_OPEN.exec(line);
    if (f) {
      fence = { ch: f[1][0], len: f[1].length };
      para = [];
      continue;
    }
    const atx = ATX.exec(line);
    if (atx) {
      para = [];
      const body = (atx[2] ?? '').replace(/\s+#+$/, '').replace(/^#+$/, '').trim();
      if (body !== '') out.push({ level: atx[1].length, text: body, line: n });
      continue;
    }
    const setext = para.length > 0 ? SETEXT.exec(line) : null;
    if (setext) {
      out.push({ level: setext[1][0] === '=' ? 1 : 2, text: para.join(' '), line: paraLine });
      para = [];
      continue;
    }
    if (line.trim() === '' || THEMATIC.test(line)) {
      para = [];
      continue;
    }
    if (para.length === 0) paraLine = n;
    para.push(line.trim());
  }
  return out;
}
