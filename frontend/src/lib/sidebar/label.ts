// Short names for narrow places. A name is cut between user-perceived characters, so an emoji,
// a surrogate pair or a letter with its combining marks is never split.

// Made on first need: the first takes the engine a good part of the page's start.
let segmenter: Intl.Segmenter | null = null;

// Characters that are a user-perceived character of their own whatever follows them: ASCII but CR,
// and the common CJK ideographs. A name of those alone needs no segmenter.
const STANDALONE = /^[\x00-\x0c\x0e-\x7f\u3400-\u4dbf\u4e00-\u9fff]*$/;

/** The first `count` characters of `name`, or all of it when it is not longer. */
export function shortLabel(name: string, count: number): string {
  // The character after the cut decides too: a combining mark there would belong to the last one kept.
  if (STANDALONE.test(name.slice(0, count + 1))) return name.slice(0, count);
  segmenter ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let out = '';
  let n = 0;
  for (const { segment } of segmenter.segment(name)) {
    if (n === count) return out;
    out += segment;
    n++;
  }
  return out;
}

/** A tab's label: the file name's first four characters. */
export const tabLabel = (fileName: string) => shortLabel(fileName, 4);
